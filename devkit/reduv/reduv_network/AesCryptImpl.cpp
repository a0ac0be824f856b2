/*
 * Encrypts and decrypts byte arrays with one OpenSSL cipher context that lives as long as the
 * object. The constructor fixes the algorithm once; each cipherData call then sets its own key and
 * IV, streams the data through the context and publishes the result at the very end. Failures are
 * logged and end the call early.
 */
#include "AesCryptImpl.h"

#include "OpenSslProviderLoader.h"

#include <QDebug>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>

namespace reduv_network_impl {

namespace {

// EVP takes int lengths; larger inputs go through in pieces, which counter mode allows.
constexpr qsizetype kMaxPieceSize = 1 << 30;

} // namespace

AesCryptImpl::AesCryptImpl()
{
    OpenSslProviderLoader::loadDefaultProviderOnce();
    m_ctx = EVP_CIPHER_CTX_new();
    if (m_ctx == nullptr) {
        printError("Failed to create cipher context.");
        return;
    }
    // Only the algorithm is chosen here; key and IV follow in cipherData, which can then pass a
    // null cipher and keep this one.
    if (EVP_CipherInit_ex(m_ctx, EVP_aes_256_ctr(), nullptr, nullptr, nullptr, 1) != 1) {
        printError("Failed to init cipher context.");
    }
}

AesCryptImpl::~AesCryptImpl()
{
    EVP_CIPHER_CTX_free(m_ctx);
}

void AesCryptImpl::cipherData(const QByteArray& input, const QByteArray& key, QByteArray* output, int direction)
{
    if (m_ctx == nullptr) {
        qCritical() << "m_ctx == nullptr";
        return;
    }
    if (key.size() != kKeySize) {
        qCritical() << "Invalid crypt key size.";
        return;
    }
    const bool encrypting = direction == 1;
    // Decryption needs at least the 16-byte IV in front. An input of exactly 16 bytes passes and
    // yields zero bytes.
    if (input.isEmpty() || (!encrypting && input.size() < kIvSize)) {
        qCritical() << "Insufficient input data";
        return;
    }

    // Sized for both directions. Encrypting 100 bytes allocates 148: the IV fills the first 16,
    // the ciphertext the next 100, and truncation leaves 116. Decrypting those 116 skips the IV
    // and leaves 100.
    QByteArray buffer(input.size() + kIvSize + 32, Qt::Uninitialized);
    auto* bufferData = reinterpret_cast<unsigned char*>(buffer.data());
    const auto* inputData = reinterpret_cast<const unsigned char*>(input.constData());
    const unsigned char* iv = nullptr;
    const unsigned char* in = nullptr;
    qsizetype inSize = 0;
    unsigned char* out = nullptr;
    if (encrypting) {
        if (RAND_bytes(bufferData, kIvSize) != 1) {
            printError("Failed to generate IV");
            return;
        }
        iv = bufferData;
        in = inputData;
        inSize = input.size();
        out = bufferData + kIvSize;
    } else {
        iv = inputData;
        in = inputData + kIvSize;
        inSize = input.size() - kIvSize;
        out = bufferData;
    }

    // Setting key and IV restarts the key stream, so nothing carries over from an earlier call on
    // the same context.
    if (EVP_CipherInit_ex(
            m_ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), iv, direction)
        != 1) {
        printError("Failed to init context with key and IV.");
        return;
    }
    qsizetype produced = 0;
    // The context keeps its counter between updates, so the pieces join seamlessly: 2.5 GiB goes
    // through as 1, 1 and 0.5 GiB.
    for (qsizetype offset = 0; offset < inSize; offset += kMaxPieceSize) {
        const int pieceSize = int(std::min(kMaxPieceSize, inSize - offset));
        int pieceOut = 0;
        if (EVP_CipherUpdate(m_ctx, out + produced, &pieceOut, in + offset, pieceSize) != 1) {
            printError("Failed to process data.");
            return;
        }
        produced += pieceOut;
    }
    int finalOut = 0;
    // Counter mode has no last block to flush, so this adds no bytes.
    if (EVP_CipherFinal_ex(m_ctx, out + produced, &finalOut) != 1) {
        printError("Failed to pad data.");
        return;
    }
    produced += finalOut;
    // The caller's array is assigned only after every step has succeeded; the early returns above
    // leave it untouched.
    buffer.truncate((encrypting ? kIvSize : 0) + produced);
    *output = buffer;
}

bool AesCryptImpl::setPaddingEnabled(bool enabled)
{
    if (m_ctx == nullptr) {
        qCritical() << "m_ctx == nullptr";
        return false;
    }
    if (EVP_CIPHER_CTX_set_padding(m_ctx, enabled ? 1 : 0) != 1) {
        printError("Failed to set padding mode.");
        return false;
    }
    return true;
}

void AesCryptImpl::printError(const char* message)
{
    // Peeking leaves the queue as it is, so it has to be cleared separately below.
    const unsigned long code = ERR_peek_last_error();
    const char* reason = ERR_reason_error_string(code);
    qCritical("%s: %s (0x%08lx)", message, reason != nullptr ? reason : "(null)", code);
    // Reported now; left in the queue it would be blamed on the thread's next OpenSSL call.
    ERR_clear_error();
}

} // namespace reduv_network_impl
