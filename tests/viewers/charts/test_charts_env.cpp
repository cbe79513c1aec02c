// The chart logic measures and draws text: a GUI application on the offscreen
// platform, with Russian regional settings (decimal comma).
#include <QGuiApplication>
#include <QLocale>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {
struct ChartsEnv : ::testing::Environment {
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("LC_ALL", "ru_RU.UTF-8", 1);
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        static int argc = 1;
        static char name[] = "test_charts";
        static char* argv[] = {name, nullptr};
        app = new QGuiApplication(argc, argv);
    }
    void TearDown() override { delete app; }
    QGuiApplication* app = nullptr;
};
const auto* env = ::testing::AddGlobalTestEnvironment(new ChartsEnv);
}  // namespace
