#include <gtest/gtest.h>

#include "config/paths.h"
#include "storage/crypto_pc1.h"

namespace {

QByteArray Encrypt(const QByteArray& plain, const QByteArray& key = DefaultCipherKey())
{
    QByteArray b = plain;
    PC1Crypt(reinterpret_cast<uint8_t*>(b.data()), static_cast<int>(b.size()), 0, key);
    return b;
}

}  // namespace

// Reference values worked out by hand from the cipher's definition. The
// Cyrillic and the 0xFF/0x80 rows turn key bytes to 0x80 and above, where a
// key byte widened without its sign would give other bytes.
TEST(Crypto, EncryptsToKnownBytes)
{
    struct Case {
        QByteArray plain;
        QByteArray cipherHex;
    } cases[] = {
        {"glimpvark", "2bb34cd6a32e28dae0"},
        {QByteArray("\xcf\xe0\xf0\xee\xeb\xfc"), "836c9bd77dca"},  // "Пароль" in cp1251
        {QByteArray("\xff\x80" "A"), "b38800"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Encrypt(c.plain).toHex(), c.cipherHex) << c.plain.toHex().constData();
}

TEST(Crypto, EncodesAsKnownLetters)
{
    EXPECT_EQ(EncodePassword(QStringLiteral("glimpvark")), QStringLiteral("CLLDEMNGKDCOCINKOA"));
    EXPECT_EQ(EncodePassword(QStringLiteral("Tumo4826")), QStringLiteral("BIFEBLEDEAEMBOBF"));
    EXPECT_EQ(EncodePassword(QStringLiteral("Пароль")), QStringLiteral("IDGMJLNHHNMK"));
    EXPECT_EQ(DecodePassword(QStringLiteral("IDGMJLNHHNMK")), QStringLiteral("Пароль"));
}

TEST(Crypto, RoundTripsWithTwoLettersPerByte)
{
    const QString passwords[] = {
        QStringLiteral("a"),
        QStringLiteral("masterkey"),
        QStringLiteral("Пароль для базы №1"),
        QStringLiteral("ЁёЯя \t!~"),
        QString(200, QChar(u'ж')),
    };
    for (const QString& p : passwords) {
        const QString letters = EncodePassword(p);
        EXPECT_EQ(letters.size(), 2 * ToCp1251(p).size()) << p.toStdString();
        for (const QChar ch : letters)
            ASSERT_TRUE(ch >= u'A' && ch <= u'P') << p.toStdString();
        EXPECT_EQ(DecodePassword(letters), p) << p.toStdString();
    }
}

TEST(Crypto, EveryCallStartsFromTheKeyAfresh)
{
    // The key changes while a buffer is processed, never between calls.
    EXPECT_EQ(EncodePassword(QStringLiteral("abc")), EncodePassword(QStringLiteral("abc")));
    // Each output byte depends on the bytes before it.
    EXPECT_NE(EncodePassword(QStringLiteral("xbc")).mid(2), EncodePassword(QStringLiteral("abc")).mid(2));
}

TEST(Crypto, EmptyAndMalformedValues)
{
    EXPECT_EQ(EncodePassword(QString()), QString());
    EXPECT_EQ(DecodePassword(QString()), QString());

    QByteArray untouched("xyz");
    PC1Crypt(reinterpret_cast<uint8_t*>(untouched.data()), 0, 0);
    PC1Crypt(reinterpret_cast<uint8_t*>(untouched.data()), -3, 1);
    EXPECT_EQ(untouched, QByteArray("xyz"));

    const QString letters = EncodePassword(QStringLiteral("secret"));
    // A trailing odd letter is ignored.
    EXPECT_EQ(DecodePassword(letters + u'C'), QStringLiteral("secret"));
    // Letters outside A..P go through the nibble masks: 'a' is 0x20 above 'A'
    // and so reads as 'A' in both places ('a'-'A' = 32: high nibble 0, low 0).
    QString lower = letters;
    lower[0] = u'a';
    QString upper = letters;
    upper[0] = u'A';
    EXPECT_EQ(DecodePassword(lower), DecodePassword(upper));
    // The password ends at the first zero byte of the decrypted text.
    const QByteArray withZero("ab\0cd", 5);
    const QByteArray cipher = Encrypt(withZero);
    QString encoded;
    for (const char ch : cipher) {
        encoded += QChar(u'A' + ((static_cast<uint8_t>(ch) >> 4) & 15));
        encoded += QChar(u'A' + (static_cast<uint8_t>(ch) & 15));
    }
    EXPECT_EQ(DecodePassword(encoded), QStringLiteral("ab"));
}

TEST(Crypto, AnotherKeyGivesAnotherEncoding)
{
    const QByteArray key("0123456789abcdef");
    const QString letters = EncodePassword(QStringLiteral("glimpvark"), key);
    EXPECT_NE(letters, EncodePassword(QStringLiteral("glimpvark")));
    EXPECT_EQ(DecodePassword(letters, key), QStringLiteral("glimpvark"));
    EXPECT_NE(DecodePassword(letters), QStringLiteral("glimpvark"));
}
