#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCryptographicHash>

#include <memory>
#include <optional>

struct evp_md_ctx_st;

namespace reduv_core_file_hash_calculator_impl {

// An incremental hash of a file's bytes. SHA-1 and SHA-2 go through OpenSSL, whose code uses
// the processor's hash instructions and runs several times faster than Qt's own; any other
// algorithm through QCryptographicHash. The digests are the same either way.
class FileHashState {
public:
    explicit FileHashState(QCryptographicHash::Algorithm algorithm);
    ~FileHashState();
    FileHashState(const FileHashState&) = delete;
    FileHashState& operator=(const FileHashState&) = delete;

    void addData(QByteArrayView data);
    // The digest of everything added so far; the same bytes on every later call, and nothing
    // more may be added after the first.
    QByteArray result();

private:
    struct ContextDeleter {
        void operator()(evp_md_ctx_st* context) const;
    };

    std::unique_ptr<evp_md_ctx_st, ContextDeleter> m_context;
    // Only when OpenSSL has no digest for the algorithm.
    std::optional<QCryptographicHash> m_fallback;
    QByteArray m_result;
    bool m_isFinal = false;
};

} // namespace reduv_core_file_hash_calculator_impl
