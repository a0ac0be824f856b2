#pragma once

#include <QByteArray>

#include <memory>

namespace reduv_network_impl {
class AesCryptImpl;
}

// AES-256-CTR under a 32-byte key; every ciphertext is a fresh random 16-byte IV followed by
// the encrypted bytes, with no padding and no authentication. An empty result means failure.
// One object reuses one cipher context, so calls on the same object must not overlap.
class AesCrypt {
public:
    AesCrypt();
    ~AesCrypt();
    AesCrypt(const AesCrypt&) = delete;
    AesCrypt& operator=(const AesCrypt&) = delete;

    QByteArray encrypt(const QByteArray& data, const QByteArray& key);
    QByteArray decrypt(const QByteArray& data, const QByteArray& key);

    // Null on failure of the random generator.
    static QByteArray generateRandomKey();

    // Stream mode never pads; kept for callers that set it explicitly.
    bool setPaddingEnabled(bool enabled);

private:
    std::unique_ptr<reduv_network_impl::AesCryptImpl> m_impl;
};
