// The stored-password codec: decoding arbitrary letters with an arbitrary
// key, and the round trip of any password without a zero character.
#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "config/paths.h"
#include "storage/crypto_pc1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte tells how many of the following bytes form the key (0..20).
    if (size == 0)
        return 0;
    const size_t keyLen = std::min<size_t>(data[0] % 21, size - 1);
    const QByteArray key(reinterpret_cast<const char*>(data + 1), qsizetype(keyLen));
    const QByteArray rest(reinterpret_cast<const char*>(data + 1 + keyLen), qsizetype(size - 1 - keyLen));

    (void)DecodePassword(FromCp1251(rest), key);
    (void)DecodePassword(QString::fromUtf8(rest), key);

    // A password is cp1251 text (what a round trip through the code page
    // keeps) that ends at its first zero byte.
    QString password = FromCp1251(ToCp1251(FromCp1251(rest)));
    const qsizetype zero = password.indexOf(QChar(0));
    if (zero >= 0)
        password.truncate(zero);
    const QString letters = EncodePassword(password, key);
    if (letters.size() != ToCp1251(password).size() * 2) {
        std::fprintf(stderr, "encoded length %lld for %lld bytes\n", (long long)letters.size(),
                     (long long)ToCp1251(password).size());
        std::abort();
    }
    for (const QChar c : letters)
        if (c < u'A' || c > u'P')
            std::abort();
    if (DecodePassword(letters, key) != password) {
        std::fprintf(stderr, "round trip failed for \"%s\"\n", qPrintable(password));
        std::abort();
    }
    return 0;
}
