// The display tests measure and draw text: they need a GUI application on the
// offscreen platform, and Russian regional settings (decimal comma).
#include <QGuiApplication>
#include <QLocale>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {
struct DisplaysEnv : ::testing::Environment {
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("LC_ALL", "ru_RU.UTF-8", 1);  // read by the system locale at its first use
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        static int argc = 1;
        static char name[] = "test_displays";
        static char* argv[] = {name, nullptr};
        app = new QGuiApplication(argc, argv);
    }
    void TearDown() override { delete app; }
    QGuiApplication* app = nullptr;
};
const auto* env = ::testing::AddGlobalTestEnvironment(new DisplaysEnv);
}  // namespace
