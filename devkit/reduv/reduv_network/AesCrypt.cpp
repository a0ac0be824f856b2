/*
 * A thin front for AesCryptImpl: both directions run through the same cipherData, told apart by
 * its last argument. The output starts empty and is written only on success, so a refused call
 * returns an empty array.
 */
#include "AesCrypt.h"

#include "AesCryptImpl.h"

#include <openssl/rand.h>

using reduv_network_impl::AesCryptImpl;

AesCrypt::AesCrypt()
    : m_impl(std::make_unique<AesCryptImpl>())
{
}

// Defined here because unique_ptr needs the complete AesCryptImpl to delete it.
AesCrypt::~AesCrypt() = default;

QByteArray AesCrypt::encrypt(const QByteArray& data, const QByteArray& key)
{
    QByteArray output;
    m_impl->cipherData(data, key, &output, 1);
    return output;
}

QByteArray AesCrypt::decrypt(const QByteArray& data, const QByteArray& key)
{
    QByteArray output;
    m_impl->cipherData(data, key, &output, 0);
    return output;
}

QByteArray AesCrypt::generateRandomKey()
{
    QByteArray key(AesCryptImpl::kKeySize, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), int(key.size())) != 1) {
        AesCryptImpl::printError("Failed to generate crypt key.");
        return QByteArray();
    }
    return key;
}

bool AesCrypt::setPaddingEnabled(bool enabled)
{
    return m_impl->setPaddingEnabled(enabled);
}
