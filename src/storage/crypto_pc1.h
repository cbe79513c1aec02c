#pragma once
// The cipher of the stored database password: a 16-byte-key stream cipher
// whose key changes with every byte it processes, and the letter encoding of
// its output (two letters A..P per byte) used in the settings file.
#include <QByteArray>
#include <QString>
#include <cstdint>

// The key used when the settings file names none.
QByteArray DefaultCipherKey();

// Transforms length bytes of buffer in place: mode 0 encrypts, 1 decrypts.
// Every call starts from key afresh (its first 16 bytes, zero-padded when
// shorter). A length of 0 or less leaves the buffer unchanged.
void PC1Crypt(uint8_t* buffer, int length, int mode, const QByteArray& key = DefaultCipherKey());

// The letter form of a password (its cp1251 bytes): 2 letters per byte.
QString EncodePassword(const QString& password, const QByteArray& key = DefaultCipherKey());
// The password of a letter form; an odd last letter is ignored, letters
// outside A..P are taken through the nibble masks, and the password ends at
// the first zero byte.
QString DecodePassword(const QString& letters, const QByteArray& key = DefaultCipherKey());
