/*
 * Feeds bytes to either an OpenSSL context or a QCryptographicHash, chosen once in the
 * constructor, and finalizes on the first call of result. After construction exactly one of the
 * two exists, which is why addData and result test only m_fallback before using m_context.
 */
#include "FileHashState.h"

#include <openssl/evp.h>

namespace reduv_core_file_hash_calculator_impl {

namespace {

const EVP_MD* openSslDigest(QCryptographicHash::Algorithm algorithm)
{
    switch (algorithm) {
    case QCryptographicHash::Sha1:
        return EVP_sha1();
    case QCryptographicHash::Sha224:
        return EVP_sha224();
    case QCryptographicHash::Sha256:
        return EVP_sha256();
    case QCryptographicHash::Sha384:
        return EVP_sha384();
    case QCryptographicHash::Sha512:
        return EVP_sha512();
    default:
        return nullptr;
    }
}

} // namespace

void FileHashState::ContextDeleter::operator()(evp_md_ctx_st* context) const
{
    EVP_MD_CTX_free(context);
}

FileHashState::FileHashState(QCryptographicHash::Algorithm algorithm)
{
    const EVP_MD* digest = openSslDigest(algorithm);
    if (digest != nullptr) {
        m_context.reset(EVP_MD_CTX_new());
        if (m_context && EVP_DigestInit_ex(m_context.get(), digest, nullptr) != 1) {
            m_context.reset();
        }
    }
    // Also reached when OpenSSL has the digest but its context could not be created or
    // initialized; Qt then does the hashing.
    if (!m_context) {
        m_fallback.emplace(algorithm);
    }
}

FileHashState::~FileHashState() = default;

void FileHashState::addData(QByteArrayView data)
{
    // Bytes arriving after the digest was taken are dropped silently, since a finalized context
    // cannot take more.
    if (m_isFinal) {
        return;
    }
    if (m_fallback) {
        m_fallback->addData(data);
    } else if (!data.isEmpty()) {
        EVP_DigestUpdate(m_context.get(), data.data(), size_t(data.size()));
    }
}

QByteArray FileHashState::result()
{
    // A context can be finalized only once, so the digest is kept: the task asks for it in finish
    // and again for its debug output.
    if (!m_isFinal) {
        m_isFinal = true;
        if (m_fallback) {
            m_result = m_fallback->result();
        } else {
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            if (EVP_DigestFinal_ex(m_context.get(), digest, &length) == 1) {
                m_result = QByteArray(reinterpret_cast<const char*>(digest), qsizetype(length));
            }
        }
    }
    return m_result;
}

} // namespace reduv_core_file_hash_calculator_impl
