#pragma once

#include "HttpContentReaders.h"
#include "HttpMultipartFormData.h"

#include <QByteArray>

#include <limits>
#include <memory>

class QIODevice;
class QTemporaryFile;

namespace http_server_core_impl {

// An upload is refused beyond these: part data in all, parts, and the data of one form field
// (a part without a file name, such as the JSON part of a shared file). File data has no bound
// of its own: it is spooled to disk and takes what the disk holds, as a native upload does.
inline constexpr qint64 kMaxMultipartDataSize = std::numeric_limits<qint64>::max();
inline constexpr int kMaxMultipartParts = 128;
inline constexpr qint64 kMaxMultipartFieldSize = 1048576;

struct MultipartDelimiters {
    explicit MultipartDelimiters(const QByteArray& boundaryBytes);

    QByteArray boundary;
    QByteArray firstDelimiterLine;
    QByteArray delimiter;
    QByteArray partDelimiter;
    QByteArray closeDelimiter;
};

// Bytes peeked from a device and consumed here before they are skipped on the device, so that a
// delimiter can be looked at whole before anything of it is taken.
class DevicePeekBuffer {
public:
    static constexpr qint64 kCapacity = 524288;

    DevicePeekBuffer();

    // Copies up to n unconsumed bytes; refills from the device when fewer are held. -1 on error.
    qint64 peek(QIODevice* device, char* destination, qint64 n);
    // The unconsumed bytes held, refilled from the device when none are left; -1 on error.
    qint64 available(QIODevice* device, const char** data);
    // n, or -1 when applying the consumption to the device fails.
    qint64 consume(QIODevice* device, qint64 n);
    bool commit(QIODevice* device);

private:
    bool skipConsumed(QIODevice* device);
    bool refill(QIODevice* device);

    QByteArray m_data;
    qint64 m_fillCount = 0;
    qint64 m_consumedCount = 0;
};

// Writes a part's data in large blocks to an unbuffered temporary file.
class TemporaryFileWriter {
public:
    static constexpr qint64 kCapacity = 524288;

    TemporaryFileWriter();
    ~TemporaryFileWriter();

    bool write(const char* data, qint64 size);
    bool flush();
    // The open file positioned after its last byte; null without a file or when flushing fails.
    QTemporaryFile* takeFile();
    bool hasFile() const { return m_file != nullptr; }
    // Why the file could not be made or written, once that happened; with the system's text.
    HttpMultipartFormData::DataLoss loss() const { return m_loss; }
    const QString& lossText() const { return m_lossText; }
    QString fileName() const;

private:
    // Notes why the last open or write of the file failed.
    void noteFailure(bool isOpen);

    std::unique_ptr<QTemporaryFile> m_file;
    QByteArray m_block;
    qint64 m_fillCount = 0;
    HttpMultipartFormData::DataLoss m_loss = HttpMultipartFormData::DataLoss::None;
    QString m_lossText;
};

// The data of one part, up to its delimiter, spooled to a temporary file. Without one (not asked
// for, or no descriptor to spare for it, see DescriptorReserve) the data is read and dropped.
class HttpContentMultipartFormBodyPartBuffer : public HttpContentAbstractReader {
public:
    HttpContentMultipartFormBodyPartBuffer(
        const MultipartDelimiters& delimiters, qint64 maxDataSize, bool isSpooled = true);
    ~HttpContentMultipartFormBodyPartBuffer() override;

    HttpContentReaderKind kind() const override { return HttpContentReaderKind::Body; }
    HttpContentReadResult read(QIODevice* device) override;
    bool isFinished() const override { return m_isFinished; }
    bool isLastPart() const { return m_isLastPart; }
    bool isSpooled() const { return m_writer != nullptr; }
    qint64 dataSize() const { return m_dataSize; }
    // Why a part that was to be spooled is not; None when it is, or was never to be.
    HttpMultipartFormData::DataLoss dataLoss() const { return m_dataLoss; }
    const QString& dataLossText() const { return m_dataLossText; }
    // The caller owns the file; null when there is none.
    QIODevice* takeDataDevice();

private:
    // The file could not be made or written: it goes, with what it held, and the rest of the
    // part's data is read and dropped.
    void dropSpool();
    enum class DelimiterMatch { NotDelimiter, Incomplete, PartEnd, BodyEnd };
    DelimiterMatch matchDelimiter(qint64 peeked) const;
    // How many of the held bytes are data before anything that may start a delimiter.
    qint64 dataBeforeDelimiter(const char* bytes, qint64 count) const;
    HttpContentReadResult appendData(const char* data, qint64 size);

    MultipartDelimiters m_delimiters;
    qint64 m_maxDataSize;
    qint64 m_dataSize = 0;
    bool m_isFinished = false;
    bool m_isLastPart = false;
    QByteArray m_scratch;
    DevicePeekBuffer m_peekBuffer;
    std::unique_ptr<TemporaryFileWriter> m_writer;
    HttpMultipartFormData::DataLoss m_dataLoss = HttpMultipartFormData::DataLoss::None;
    QString m_dataLossText;
};

// One part: its header block, then its data.
class HttpContentMultipartFormBodyPartReader : public HttpContentAbstractReader {
public:
    explicit HttpContentMultipartFormBodyPartReader(const MultipartDelimiters& delimiters);
    ~HttpContentMultipartFormBodyPartReader() override;

    HttpContentReaderKind kind() const override { return HttpContentReaderKind::Body; }
    HttpContentReadResult read(QIODevice* device) override;
    bool isFinished() const override { return m_isFinished; }
    bool isLastPart() const { return m_isLastPart; }
    // Starts the next part, whose data may take up to maxDataSize bytes; it is dropped unless
    // spooled.
    void reset(qint64 maxDataSize = kMaxMultipartDataSize, bool isSpooled = true);
    // Its header block has not been read whole yet.
    bool isReadingHeaders() const;
    // A finished part whose data has not been kept.
    bool isDataDropped() const;
    // Why, when it was to be kept; None otherwise.
    HttpMultipartFormData::DataLoss dataLoss() const;
    QString dataLossText() const;
    qint64 dataSize() const;
    bool takePart(HttpMultipartFormPart* part);

    static QList<HttpHeader> dispositionParameters(const HttpHeaders& headers);

private:
    MultipartDelimiters m_delimiters;
    qint64 m_maxDataSize = kMaxMultipartDataSize;
    bool m_isSpooled = true;
    HttpHeaders m_headers;
    bool m_isFinished = false;
    bool m_isLastPart = false;
    std::unique_ptr<HttpContentAbstractReader> m_subReader;
};

// The parts of a body of the declared length (-1: up to the close delimiter, however long). Bytes
// after the close delimiter within that length are skipped. Once a part's data cannot be kept,
// the parts are let go and the data is marked dropped (HttpMultipartFormData::isDataDropped).
class HttpContentMultipartFormBodyReader : public HttpContentAbstractBodyReader {
public:
    explicit HttpContentMultipartFormBodyReader(const MultipartDelimiters& delimiters, qint64 declaredLength = -1);
    ~HttpContentMultipartFormBodyReader() override;

    HttpContentReadResult read(QIODevice* device) override;
    bool isFinished() const override
    {
        return m_isFinished && (m_declaredLength < 0 || m_bodyBytes == m_declaredLength);
    }
    bool storeContent(HttpRequestStreamReader* streamReader) override;
    QString failureText() const override { return m_failureText; }

private:
    HttpContentReadResult readParts(QIODevice* device);
    HttpContentReadResult failWith(HttpContentReadResult result, const QString& text);

    qint64 m_declaredLength;
    // Bytes of the body taken off the device so far.
    qint64 m_bodyBytes = 0;
    bool m_isFinished = false;
    MultipartDelimiters m_delimiters;
    HttpMultipartFormData m_data;
    qint64 m_dataSize = 0;
    int m_partCount = 0;
    std::unique_ptr<HttpContentMultipartFormBodyPartReader> m_partReader;
    QString m_failureText;
};

} // namespace http_server_core_impl
