/*
 * Fills a certificate and key pair either from PEM text or by generating it, then hands it to Qt
 * as PEM. While a pair is being built, smart pointers own its parts; the members take over only
 * once every step has succeeded, so a failed call leaves the holder empty. Both filling operations
 * clear OpenSSL's error queue before their work, and lastErrorText has to be called on the same
 * thread, before other OpenSSL calls add to the queue.
 */
#include "OpenSslCertificateHolder.h"

#include <QSslCertificate>
#include <QSslKey>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>
#include <ctime>
#include <memory>

namespace {

constexpr int kRsaKeyBits = 4096;
constexpr const char* kEcCurve = "secp384r1";
// 1095 * 86400 seconds, three years of 365 days.
constexpr long kValiditySeconds = 94608000; // 1095 days

// These deleters let unique_ptr release OpenSSL objects, so each early return below frees what was
// made so far.
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// The BIO reads the array's memory in place without copying it, so the bytes must outlive the BIO.
BioPtr memoryBioOf(const QByteArray& bytes)
{
    return BioPtr(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
}

// Copies the bytes out, as the memory belongs to the BIO and goes with it.
QByteArray contentOf(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? QByteArray(data, size) : QByteArray();
}

// Hands OpenSSL the pass phrase; without a callback OpenSSL would prompt on the terminal for an
// encrypted key, which would hang a server. An empty pass phrase is refused.
int passPhraseCallback(char* buffer, int size, int, void* userData)
{
    const auto* passPhrase = static_cast<const QByteArray*>(userData);
    // A phrase longer than OpenSSL's buffer is refused rather than cut, since a shortened one
    // would be a different phrase. The negative result makes reading the key fail.
    if (passPhrase->isEmpty() || passPhrase->size() > size) {
        return -1;
    }
    std::memcpy(buffer, passPhrase->constData(), size_t(passPhrase->size()));
    return int(passPhrase->size());
}

// Qt has to be told the algorithm when it parses a key. Types without a case here, such as
// Ed25519, come out as Opaque.
QSsl::KeyAlgorithm qtAlgorithmOf(const EVP_PKEY* key)
{
    switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA:
        return QSsl::Rsa;
    case EVP_PKEY_DSA:
        return QSsl::Dsa;
    case EVP_PKEY_EC:
        return QSsl::Ec;
    case EVP_PKEY_DH:
        return QSsl::Dh;
    default:
        return QSsl::Opaque;
    }
}

} // namespace

OpenSslCertificateHolder::~OpenSslCertificateHolder()
{
    // Both functions accept null, so an empty holder needs no check.
    X509_free(m_certificate);
    EVP_PKEY_free(m_key);
}

bool OpenSslCertificateHolder::fromPem(
    const QByteArray& certificatePem, const QByteArray& keyPem, const QByteArray& passPhrase)
{
    // Filling a second time would overwrite the owned pointers and leak the first pair.
    if (!isEmpty()) {
        return false;
    }
    // Errors left by earlier calls on this thread would otherwise show up in lastErrorText as this
    // operation's own.
    ERR_clear_error();
    const BioPtr certificateBio = memoryBioOf(certificatePem);
    if (!certificateBio) {
        return false;
    }
    // Reads the first certificate in the text only; further ones after it are ignored.
    X509Ptr certificate(PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr));
    if (!certificate) {
        return false;
    }
    const BioPtr keyBio = memoryBioOf(keyPem);
    if (!keyBio) {
        return false;
    }
    // The callback's argument is a non-const void pointer, so it gets a local copy that lives
    // through the call.
    QByteArray passPhraseCopy = passPhrase;
    PkeyPtr key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, &passPhraseCallback, &passPhraseCopy));
    if (!key) {
        return false;
    }
    // A key of another certificate would break every handshake later; refuse the pair now.
    if (X509_check_private_key(certificate.get(), key.get()) != 1) {
        return false;
    }
    m_certificate = certificate.release();
    m_key = key.release();
    return true;
}

bool OpenSslCertificateHolder::generate(QSsl::KeyAlgorithm algorithm)
{
    if (!isEmpty()) {
        return false;
    }
    ERR_clear_error();
    PkeyPtr key;
    switch (algorithm) {
    case QSsl::Rsa:
        // The size is a variadic argument that OpenSSL reads back as size_t; passing a plain int
        // would not match.
        key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(kRsaKeyBits)));
        break;
    case QSsl::Ec:
        key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", kEcCurve));
        break;
    // Other algorithms leave the key null and fail below, with no OpenSSL error to explain it.
    default:
        break;
    }
    if (!key) {
        return false;
    }

    X509Ptr certificate(X509_new());
    if (!certificate) {
        return false;
    }
    // One instant for both ends, so the period is exactly the intended length.
    time_t now = std::time(nullptr);
    // The order matters at the end: signing comes last because the signature covers the fields set
    // before it. The issuer is copied from the certificate's own subject, which makes it
    // self-issued. X509_sign returns the signature's length, so success is a positive number, not
    // 1.
    if (ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1) != 1
        || X509_time_adj_ex(X509_getm_notBefore(certificate.get()), 0, 0, &now) == nullptr
        || X509_time_adj_ex(X509_getm_notAfter(certificate.get()), 0, kValiditySeconds, &now) == nullptr
        || X509_set_pubkey(certificate.get(), key.get()) != 1
        || X509_set_issuer_name(certificate.get(), X509_get_subject_name(certificate.get())) != 1
        || X509_sign(certificate.get(), key.get(), EVP_sha384()) <= 0) {
        return false;
    }
    m_certificate = certificate.release();
    m_key = key.release();
    return true;
}

void OpenSslCertificateHolder::toQt(QSslCertificate* certificate, QSslKey* key) const
{
    if (m_certificate == nullptr || m_key == nullptr) {
        return;
    }
    const BioPtr certificateBio(BIO_new(BIO_s_mem()));
    const BioPtr keyBio(BIO_new(BIO_s_mem()));
    // Both PEM texts are written before either output is assigned, so a failure cannot leave the
    // caller with half a pair. No cipher is given, so the key's PEM is unencrypted and Qt can
    // parse it without a pass phrase.
    if (!certificateBio || !keyBio || PEM_write_bio_X509(certificateBio.get(), m_certificate) != 1
        || PEM_write_bio_PKCS8PrivateKey(keyBio.get(), m_key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        return;
    }
    *certificate = QSslCertificate(contentOf(certificateBio.get()), QSsl::Pem);
    *key = QSslKey(contentOf(keyBio.get()), qtAlgorithmOf(m_key), QSsl::Pem, QSsl::PrivateKey);
}

QStringList OpenSslCertificateHolder::lastErrorText()
{
    const BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio) {
        // Keeps the promise to empty the queue even when there is nowhere to print it.
        ERR_clear_error();
        return QStringList();
    }
    ERR_print_errors(bio.get());
    return QString::fromUtf8(contentOf(bio.get())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
