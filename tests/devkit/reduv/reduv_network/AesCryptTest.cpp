/*
 * Checks AesCrypt, which encrypts with AES-256 in counter mode and puts the 16-byte IV in front of
 * the ciphertext. A published vector pins decryption, and the other tests decrypt what encrypt()
 * produced, since its fresh IV rules out a fixed expected output. Refused input gives an empty
 * result and one critical log line.
 */
#include "AesCrypt.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// 32 bytes, the only key length accepted; the refusal cases below cut one byte off or add one.
const QByteArray kKey = hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");

// CTR-AES256 example of NIST SP 800-38A (F.5.5/F.5.6): the IV travels in front of the ciphertext.
TEST(AesCryptTest, DecryptsTheStandardCounterModeVector)
{
    const QByteArray iv = hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    // Two blocks long, so the counter has to advance once. The IV ends in ff, so that step carries
    // into the next byte.
    const QByteArray cipherText = hex("601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5");
    AesCrypt crypt;
    EXPECT_EQ(
        crypt.decrypt(iv + cipherText, kKey), hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"));
}

TEST(AesCryptTest, RoundTripsWithAFreshIvInFront)
{
    AesCrypt crypt;
    // 15, 16 and 17 lie around the block size. Counter mode needs no padding, so the output is
    // always the input length plus 16 for the IV.
    for (const int size : { 1, 15, 16, 17, 1000, 65536 }) {
        const QByteArray plain(size, 'p');
        const QByteArray first = crypt.encrypt(plain, kKey);
        const QByteArray second = crypt.encrypt(plain, kKey);
        ASSERT_EQ(first.size(), size + 16) << size;
        EXPECT_NE(first.left(16), second.left(16)) << size;
        // One byte of ciphertext matches under two fresh IVs once in 256 runs; from four bytes on it is noise.
        if (size >= 4) {
            EXPECT_NE(first.mid(16), second.mid(16)) << size;
        }
        EXPECT_EQ(crypt.decrypt(first, kKey), plain) << size;
        EXPECT_EQ(crypt.decrypt(second, kKey), plain) << size;
    }
}

TEST(AesCryptTest, RefusesBadKeysAndShortInputWithOneCriticalLine)
{
    // Decryption needs at least the 16 bytes of the IV, so 15 are refused. Encryption refuses
    // empty plaintext.
    const struct {
        const char* name;
        QByteArray data;
        QByteArray key;
        bool encrypting;
        const char* message;
    } cases[] = {
        { "31-byte key, encrypt", "abc", kKey.left(31), true, "Invalid crypt key size." },
        { "33-byte key, encrypt", "abc", kKey + 'x', true, "Invalid crypt key size." },
        { "31-byte key, decrypt", QByteArray(20, 'c'), kKey.left(31), false, "Invalid crypt key size." },
        { "33-byte key, decrypt", QByteArray(20, 'c'), kKey + 'x', false, "Invalid crypt key size." },
        { "empty plaintext", QByteArray(), kKey, true, "Insufficient input data" },
        { "empty ciphertext", QByteArray(), kKey, false, "Insufficient input data" },
        { "15-byte ciphertext", QByteArray(15, 'c'), kKey, false, "Insufficient input data" },
    };
    AesCrypt crypt;
    for (const auto& c : cases) {
        LogCapture log;
        const QByteArray result = c.encrypting ? crypt.encrypt(c.data, c.key) : crypt.decrypt(c.data, c.key);
        EXPECT_TRUE(result.isEmpty()) << c.name;
        EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { QString::fromLatin1(c.message) }) << c.name;
    }
}

TEST(AesCryptTest, IvOnlyCiphertextGivesEmptyPlaintextSilently)
{
    AesCrypt crypt;
    LogCapture log;
    // Exactly 16 bytes hold a whole IV and no ciphertext. That is accepted, so the empty result
    // comes without the log line that 15 bytes would cause.
    EXPECT_TRUE(crypt.decrypt(QByteArray(16, 'i'), kKey).isEmpty());
    EXPECT_EQ(log.count(), 0);
}

TEST(AesCryptTest, FlippedBitReachesThePlaintextUnnoticed)
{
    AesCrypt crypt;
    const QByteArray plain("attack at dawn");
    QByteArray cipherText = crypt.encrypt(plain, kKey);
    // Counter mode combines text and key stream by XOR, so flipping a ciphertext bit flips the
    // same plaintext bit: the final 'n' (0x6e) becomes 'j' (0x6a) and all other bytes stay.
    cipherText[cipherText.size() - 1] = char(cipherText.back() ^ 0x04);
    QByteArray expected = plain;
    expected[expected.size() - 1] = char(expected.back() ^ 0x04);
    EXPECT_EQ(crypt.decrypt(cipherText, kKey), expected);
}

TEST(AesCryptTest, RandomKeysAndPadding)
{
    const QByteArray first = AesCrypt::generateRandomKey();
    EXPECT_EQ(first.size(), 32);
    EXPECT_NE(first, AesCrypt::generateRandomKey());

    AesCrypt crypt;
    EXPECT_TRUE(crypt.setPaddingEnabled(false));
    // Stream mode: switching padding off must not change lengths or results.
    const QByteArray cipherText = crypt.encrypt("hello", first);
    // 16 bytes of IV and 5 of text.
    EXPECT_EQ(cipherText.size(), 21);
    EXPECT_EQ(crypt.decrypt(cipherText, first), QByteArray("hello"));
}

} // namespace
