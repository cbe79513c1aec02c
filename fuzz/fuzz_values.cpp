// Integer, decimal and colour readers of the description files.
#include <QString>
#include <cstdint>

#include "config/values.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto v = ParseInt(text))
        (void)ColorFromNumber(*v);
    (void)ParseFloat(text, QStringLiteral(","));
    (void)ParseFloat(text, QStringLiteral("."));
    return 0;
}
