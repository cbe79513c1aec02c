// Tests format decimals as the regional settings say: fix them to Russian.
#include <QLocale>
#include <gtest/gtest.h>

namespace {
struct LocaleEnv : ::testing::Environment {
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }
};
const auto* env = ::testing::AddGlobalTestEnvironment(new LocaleEnv);
}  // namespace
