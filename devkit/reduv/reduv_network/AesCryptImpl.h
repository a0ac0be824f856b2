#pragma once

#include <QByteArray>

#include <openssl/types.h>

namespace reduv_network_impl {

class AesCryptImpl {
public:
    static constexpr int kKeySize = 32;
    static constexpr int kIvSize = 16;

    AesCryptImpl();
    ~AesCryptImpl();
    AesCryptImpl(const AesCryptImpl&) = delete;
    AesCryptImpl& operator=(const AesCryptImpl&) = delete;

    // direction: 1 encrypts, 0 decrypts. The output stays empty on failure.
    void cipherData(const QByteArray& input, const QByteArray& key, QByteArray* output, int direction);
    bool setPaddingEnabled(bool enabled);

    // One critical line: the message, the reason and code of the thread's latest OpenSSL error.
    static void printError(const char* message);

private:
    EVP_CIPHER_CTX* m_ctx = nullptr;
};

} // namespace reduv_network_impl
