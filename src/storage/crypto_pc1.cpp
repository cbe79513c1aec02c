/*
 * Encrypts a stored password with a byte stream cipher and converts the result to letter pairs and
 * back. After each byte, every byte of the 16-byte working key is XORed with that byte's
 * plaintext. Encoding and decoding both call PC1Crypt with the same key, using mode 0 or mode 1,
 * and each call starts from the key afresh.
 */
#include "storage/crypto_pc1.h"

#include "config/paths.h"

QByteArray DefaultCipherKey() { return QByteArrayLiteral("Rk8#mQv2Lp9wJt4e"); }

void PC1Crypt(uint8_t* buffer, int length, int mode, const QByteArray& key)
{
    if (length <= 0 || !buffer)
        return;
    uint8_t k[16]{};
    for (int j = 0; j < 16 && j < key.size(); ++j)
        k[j] = static_cast<uint8_t>(key[j]);
    uint16_t w[8]{};
    uint16_t s = 0;
    uint16_t t = 0;
    for (int n = 0; n < length; ++n) {
        uint16_t a = 0;
        for (uint16_t i = 0; i < 8; ++i) {
            // Both key bytes are signed: a low byte of 0x80 or more fills the
            // high byte with ones before the OR.
            const uint16_t high = static_cast<uint16_t>(static_cast<int8_t>(k[2 * i]) << 8);
            const uint16_t low = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(k[2 * i + 1])));
            const uint16_t word = static_cast<uint16_t>(high | low);
            // Every key word after the first is XORed with the previous word's w value, and s and
            // t carry over into the next byte, so each keystream byte depends on all 16 key bytes
            // and on the bytes before it.
            const uint16_t v = i == 0 ? word : static_cast<uint16_t>(w[i - 1] ^ word);
            const uint16_t d = static_cast<uint16_t>(s + (t + i) * 20021u + v * 346u);
            w[i] = static_cast<uint16_t>(v * 20021u + 1u);
            s = static_cast<uint16_t>(v * 346u);
            t = d;
            a = static_cast<uint16_t>(a ^ w[i] ^ d);
        }
        const uint8_t r = static_cast<uint8_t>((a >> 8) ^ (a & 0xFF));
        const uint8_t c = buffer[n];
        // The key must be updated with the plaintext in both directions: encrypting takes the
        // input byte and decrypting takes the output byte, so both sides' keys change in step.
        const uint8_t plain = mode == 0 ? c : static_cast<uint8_t>(c ^ r);
        for (uint8_t& byte : k)
            byte ^= plain;
        buffer[n] = static_cast<uint8_t>(c ^ r);
    }
}

QString EncodePassword(const QString& password, const QByteArray& key)
{
    QByteArray bytes = ToCp1251(password);
    PC1Crypt(reinterpret_cast<uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), 0, key);
    QString letters;
    letters.reserve(bytes.size() * 2);
    for (const char ch : bytes) {
        const uint8_t b = static_cast<uint8_t>(ch);
        // Each nibble becomes a letter counted from A: byte 0x3C gives 'D' (3) and then 'M' (12).
        letters += QChar(u'A' + ((b >> 4) & 15));
        letters += QChar(u'A' + (b & 15));
    }
    return letters;
}

QString DecodePassword(const QString& letters, const QByteArray& key)
{
    const QByteArray chars = ToCp1251(letters);
    const int n = static_cast<int>(chars.size() / 2);
    QByteArray bytes(n, '\0');
    for (int i = 0; i < n; ++i) {
        const int hi = static_cast<uint8_t>(chars[2 * i]) - 'A';
        const int lo = static_cast<uint8_t>(chars[2 * i + 1]) - 'A';
        bytes[i] = static_cast<char>(((hi << 4) & 0xF0) | (lo & 0x0F));
    }
    PC1Crypt(reinterpret_cast<uint8_t*>(bytes.data()), n, 1, key);
    const int end = bytes.indexOf('\0');
    return FromCp1251(end < 0 ? bytes : bytes.left(end));
}
