// The checked printf-style formatter and the number pictures: the first
// bytes choose the arguments, the rest is the format.
#include <QString>
#include <cstdint>
#include <cstring>

#include "config/formatter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 9)
        return 0;
    double d;
    std::memcpy(&d, data + 1, sizeof d);
    const QString fmt = QString::fromUtf8(reinterpret_cast<const char*>(data + 9), qsizetype(size - 9));
    switch (data[0] % 4) {
    case 0: (void)FormatFloatChecked(fmt, d, QStringLiteral(",")); break;
    case 1: (void)FormatIntsChecked(fmt, {int64_t(data[1]) - 128, int64_t(data[2]) * 1000003}); break;
    case 2: (void)FormatIntsChecked(fmt, {int64_t(d == d ? 1 : 0), INT64_MIN, INT64_MAX}); break;
    default: (void)FormatFloatPicture(fmt, d); break;
    }
    return 0;
}
