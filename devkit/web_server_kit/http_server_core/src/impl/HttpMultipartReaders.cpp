/*
 * Reads a multipart/form-data body as it arrives and spools the data of its parts to temporary
 * files. The body reader checks the opening boundary line, then runs one part reader in turn for
 * each part. That one reads the header block, then gives way to a part buffer, which looks for the
 * delimiter through a peek buffer and writes what comes before it to a file. A read that runs out
 * of bytes returns NoError while isFinished() is still false, and the next call carries on from
 * the kept state. A file that cannot be made or written does not end the read.
 */
#include "HttpMultipartReaders.h"

#include "DescriptorReserve.h"
#include "HttpRequestStreamReader.h"
#include "LogRateLimiter.h"

#include <QDebug>
#include <QDir>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace http_server_core_impl {

namespace {

// Always read-write and unbuffered, whatever mode is asked for: the writer does its own blocking.
class UnbufferedTemporaryFile : public QTemporaryFile {
public:
    UnbufferedTemporaryFile()
        : QTemporaryFile(HttpMultipartFormData::spoolDirectory() + QStringLiteral("/pelgar-http-part-XXXXXX"))
    {
    }

protected:
    // The open() without arguments that TemporaryFileWriter calls ends in this virtual function,
    // so the mode is set here for it too.
    bool open(OpenMode) override { return QTemporaryFile::open(QIODevice::ReadWrite | QIODevice::Unbuffered); }
};

bool startsLike(const char* bytes, qint64 size, const QByteArray& pattern)
{
    // Only the shorter of the two lengths is compared, so a mere beginning of the pattern passes,
    // and so do bytes that go on past it. The caller has to look at the size to tell these apart.
    return std::memcmp(bytes, pattern.constData(), size_t(qMin<qint64>(size, pattern.size()))) == 0;
}

} // namespace

// The delimiters after the first line carry the CR LF before them, so that line end is not counted
// as part data. For the boundary AB, delimiter has 6 bytes, partDelimiter 8 and closeDelimiter 10.
MultipartDelimiters::MultipartDelimiters(const QByteArray& boundaryBytes)
    : boundary(boundaryBytes)
    , firstDelimiterLine("--" + boundaryBytes + "\r\n")
    , delimiter("\r\n--" + boundaryBytes)
    , partDelimiter("\r\n--" + boundaryBytes + "\r\n")
    , closeDelimiter("\r\n--" + boundaryBytes + "--\r\n")
{
}

DevicePeekBuffer::DevicePeekBuffer()
    : m_data(kCapacity, Qt::Uninitialized)
{
}

bool DevicePeekBuffer::skipConsumed(QIODevice* device)
{
    // The counts are cleared before the skip, so the buffer is empty afterwards even if the device
    // fails. A skip shorter than asked is a failure, as the device would then not stand where the
    // consumer believes it does.
    const qint64 toSkip = m_consumedCount;
    m_fillCount = 0;
    m_consumedCount = 0;
    return toSkip == 0 || device->skip(toSkip) == toSkip;
}

bool DevicePeekBuffer::refill(QIODevice* device)
{
    // Consumed bytes must leave the device first: peek() starts at the device's position and would
    // bring them a second time.
    if (!skipConsumed(device)) {
        return false;
    }
    // Zero bytes are no error: the buffer is then empty and available() returns 0.
    const qint64 peeked = device->peek(m_data.data(), kCapacity);
    if (peeked < 0) {
        return false;
    }
    m_fillCount = peeked;
    return true;
}

qint64 DevicePeekBuffer::peek(QIODevice* device, char* destination, qint64 n)
{
    // With 100 bytes held, 98 consumed and 10 asked for, 108 is over 100: the 98 are skipped on
    // the device and it is peeked again, which brings the last 2 bytes with whatever has arrived
    // behind them. This overwrites m_data, so a pointer from available() no longer fits.
    if (m_consumedCount + n > m_fillCount && !refill(device)) {
        return -1;
    }
    const qint64 count = qMin(n, m_fillCount - m_consumedCount);
    std::memcpy(destination, m_data.constData() + m_consumedCount, size_t(count));
    return count;
}

qint64 DevicePeekBuffer::available(QIODevice* device, const char** data)
{
    if (m_consumedCount >= m_fillCount && !refill(device)) {
        return -1;
    }
    *data = m_data.constData() + m_consumedCount;
    return m_fillCount - m_consumedCount;
}

qint64 DevicePeekBuffer::consume(QIODevice* device, qint64 n)
{
    // n must not be more than the bytes still held. While some are left only the count moves; the
    // device is skipped once the last of them is consumed, not for each small piece.
    m_consumedCount += n;
    if (m_consumedCount < m_fillCount) {
        return n;
    }
    return skipConsumed(device) ? n : -1;
}

bool DevicePeekBuffer::commit(QIODevice* device)
{
    // Needed before another reader goes on with the device directly, since it would see again the
    // bytes consumed only in this buffer.
    return skipConsumed(device);
}

TemporaryFileWriter::TemporaryFileWriter()
    : m_file(std::make_unique<UnbufferedTemporaryFile>())
    , m_block(kCapacity, Qt::Uninitialized)
{
    // noteFailure() asks the file for its error, so the file may be let go only after it. From
    // here on a null m_file marks a writer that has no file.
    if (!m_file->open()) {
        noteFailure(true);
        m_file.reset();
    } else if (DescriptorReserve::closeWhenInReserve(m_file.get())) {
        m_loss = HttpMultipartFormData::DataLoss::NoDescriptor;
        m_file.reset();
    }
}

void TemporaryFileWriter::noteFailure(bool isOpen)
{
    // Read before anything else can change it.
    const int error = errno;
    // A used-up quota (EDQUOT) is told as a full disk, and so is Qt's ResourceError, whatever
    // errno holds.
    const bool isFull = error == ENOSPC || error == EDQUOT || m_file->error() == QFileDevice::ResourceError;
    if (isFull) {
        m_loss = HttpMultipartFormData::DataLoss::DiskFull;
    } else {
        // A file that cannot be made for want of descriptors is the usual reason for an open.
        m_loss = isOpen ? HttpMultipartFormData::DataLoss::NoDescriptor : HttpMultipartFormData::DataLoss::WriteError;
    }
    m_lossText = m_file->errorString();
}

QString TemporaryFileWriter::fileName() const
{
    return m_file ? m_file->fileName() : QString();
}

TemporaryFileWriter::~TemporaryFileWriter()
{
    // After takeFile() nothing is held here, and the file handed out stays open.
    if (m_file) {
        flush();
        m_file->close();
    }
}

// Small pieces are gathered in m_block, so that the unbuffered file gets them as one large write.
// After a false return some of the data may already be in the file.
bool TemporaryFileWriter::write(const char* data, qint64 size)
{
    if (!m_file) {
        return false;
    }
    // Whole blocks go straight to the file once nothing is held before them.
    while (m_fillCount == 0 && size >= kCapacity) {
        // Only a multiple of kCapacity is written here: of 1300000 bytes, 1048576 go to the file
        // and 251424 are left for the block. A short write leaves more for the next turn or for
        // the block.
        const qint64 count = m_file->write(data, size - size % kCapacity);
        if (count <= 0) {
            noteFailure(false);
            return false;
        }
        data += count;
        size -= count;
    }
    while (size > 0) {
        const qint64 count = qMin(size, kCapacity - m_fillCount);
        std::memcpy(m_block.data() + m_fillCount, data, size_t(count));
        m_fillCount += count;
        data += count;
        size -= count;
        if (m_fillCount == kCapacity && !flush()) {
            return false;
        }
    }
    return true;
}

bool TemporaryFileWriter::flush()
{
    if (!m_file) {
        return false;
    }
    qint64 written = 0;
    // A write may take less than it is given, so it is repeated from where it stopped. m_fillCount
    // is cleared only once the whole block is written.
    while (written < m_fillCount) {
        const qint64 count = m_file->write(m_block.constData() + written, m_fillCount - written);
        if (count <= 0) {
            noteFailure(false);
            return false;
        }
        written += count;
    }
    m_fillCount = 0;
    return true;
}

QTemporaryFile* TemporaryFileWriter::takeFile()
{
    // The last, partly filled block has to be in the file before it is handed out. If that fails,
    // the file stays owned here.
    if (!m_file || !flush()) {
        return nullptr;
    }
    return m_file.release();
}

// m_scratch is as long as the close delimiter, the longest one matchDelimiter() compares.
HttpContentMultipartFormBodyPartBuffer::HttpContentMultipartFormBodyPartBuffer(
    const MultipartDelimiters& delimiters, qint64 maxDataSize, bool isSpooled)
    : m_delimiters(delimiters)
    , m_maxDataSize(maxDataSize)
    , m_scratch(delimiters.closeDelimiter.size(), Qt::Uninitialized)
{
    if (isSpooled) {
        m_writer = std::make_unique<TemporaryFileWriter>();
        // A writer without a file is dropped at once, because isSpooled() looks only at whether
        // m_writer is there.
        if (!m_writer->hasFile()) {
            dropSpool();
        }
    }
}

HttpContentMultipartFormBodyPartBuffer::~HttpContentMultipartFormBodyPartBuffer() = default;

void HttpContentMultipartFormBodyPartBuffer::dropSpool()
{
    // There must be a writer when this is called. The reason is copied out first, as it goes with
    // the writer at the end.
    m_dataLoss = m_writer->loss();
    m_dataLossText = m_writer->lossText();
    if (m_dataLoss == HttpMultipartFormData::DataLoss::None) {
        m_dataLoss = HttpMultipartFormData::DataLoss::NoDescriptor;
    }
    // The descriptor reserve tells of its own refusals.
    if (m_dataLoss != HttpMultipartFormData::DataLoss::NoDescriptor) {
        static LogRateLimiter limiter;
        limiter.passLine(QtWarningMsg, [file = m_writer->fileName(), text = m_dataLossText](QDebug& line) {
            line.noquote() << "An upload's part cannot be spooled to" << file
                           << QStringLiteral("(%1); the rest of its body is read and dropped.").arg(text);
        });
    }
    // Its file goes at once, and the room it took with it.
    m_writer.reset();
}

HttpContentMultipartFormBodyPartBuffer::DelimiterMatch HttpContentMultipartFormBodyPartBuffer::matchDelimiter(
    qint64 peeked) const
{
    const char* bytes = m_scratch.constData();
    // For the boundary AB, CR LF "--AB" CR is 7 of the 8 bytes of a part delimiter and so
    // Incomplete; an LF behind it makes it PartEnd. CR LF "--ABC" is like neither delimiter and is
    // data.
    if (!startsLike(bytes, peeked, m_delimiters.delimiter)) {
        return DelimiterMatch::NotDelimiter;
    }
    const bool partLike = startsLike(bytes, peeked, m_delimiters.partDelimiter);
    const bool closeLike = startsLike(bytes, peeked, m_delimiters.closeDelimiter);
    if (partLike && peeked >= m_delimiters.partDelimiter.size()) {
        return DelimiterMatch::PartEnd;
    }
    if (closeLike && peeked >= m_delimiters.closeDelimiter.size()) {
        return DelimiterMatch::BodyEnd;
    }
    // The boundary followed by anything but CR LF or "--" CR LF ends nothing: it is data, rather
    // than a reason to wait for bytes that will never make it a delimiter.
    return partLike || closeLike ? DelimiterMatch::Incomplete : DelimiterMatch::NotDelimiter;
}

qint64 HttpContentMultipartFormBodyPartBuffer::dataBeforeDelimiter(const char* bytes, qint64 count) const
{
    // Everything before the first whole delimiter start is data. Past that, only a CR among the
    // last bytes can begin a delimiter that has not fully arrived; a CR elsewhere is data.
    const std::string_view held(bytes, size_t(count));
    const QByteArray& delimiter = m_delimiters.delimiter;
    const size_t found = held.find(std::string_view(delimiter.constData(), size_t(delimiter.size())));
    if (found != std::string_view::npos) {
        return qint64(found);
    }
    // A delimiter that is not whole can start only in the last delimiter.size() - 1 bytes. With 6
    // bytes of delimiter and 100 held, tail is 95: one starting at 94 would be whole and found
    // above. A CR at 97 gives 97 bytes of data and holds 3 back.
    const qint64 tail = qMax<qint64>(0, count - delimiter.size() + 1);
    const void* cr = std::memchr(bytes + tail, '\r', size_t(count - tail));
    return cr != nullptr ? static_cast<const char*>(cr) - bytes : count;
}

HttpContentReadResult HttpContentMultipartFormBodyPartBuffer::appendData(const char* data, qint64 size)
{
    // The limit itself is still allowed: with 1048576, a field of just that size passes and one
    // more byte is refused before it is written.
    if (m_dataSize + size > m_maxDataSize) {
        return HttpContentReadResult::LimitExceeded;
    }
    // A failed write does not fail the read. The size is counted on without the file, and the
    // delimiter is looked for as before.
    if (m_writer && !m_writer->write(data, size)) {
        dropSpool();
    }
    m_dataSize += size;
    return HttpContentReadResult::NoError;
}

HttpContentReadResult HttpContentMultipartFormBodyPartBuffer::read(QIODevice* device)
{
    if (!isReadableDevice(device)) {
        return HttpContentReadResult::Malformed;
    }
    while (!m_isFinished) {
        const char* bytes = nullptr;
        const qint64 count = m_peekBuffer.available(device, &bytes);
        // At zero, what has arrived is used up, and the refill has already skipped the consumed
        // bytes on the device, so its bytesAvailable() is right for the body reader's count.
        if (count <= 0) {
            return count < 0 ? HttpContentReadResult::Malformed : HttpContentReadResult::NoError;
        }
        const qint64 dataCount = dataBeforeDelimiter(bytes, count);
        qint64 consumed = dataCount;
        const char* data = bytes;
        // The held bytes begin with a CR that may start a delimiter. Asking for the length of the
        // close delimiter refills the buffer when too little is held to decide.
        if (dataCount == 0) {
            const qint64 peeked = m_peekBuffer.peek(device, m_scratch.data(), m_scratch.size());
            if (peeked < 1) {
                return HttpContentReadResult::Malformed;
            }
            switch (matchDelimiter(peeked)) {
            case DelimiterMatch::Incomplete:
                // Nothing of the possible delimiter is consumed, so the next call looks at it
                // again from its CR with more bytes behind it.
                return HttpContentReadResult::NoError;
            case DelimiterMatch::PartEnd:
            case DelimiterMatch::BodyEnd: {
                m_isLastPart = matchDelimiter(peeked) == DelimiterMatch::BodyEnd;
                const qint64 length
                    = m_isLastPart ? m_delimiters.closeDelimiter.size() : m_delimiters.partDelimiter.size();
                m_isFinished = true;
                // commit() leaves the device at the first byte after the delimiter. The next
                // part's header reader reads from the device itself, and this peek buffer goes
                // away with the part.
                if (m_peekBuffer.consume(device, length) != length || !m_peekBuffer.commit(device)) {
                    return HttpContentReadResult::Malformed;
                }
                // The last block is written now, while a failure can still be noted as lost data.
                // In takeFile() it would only give a null file, which readParts() treats as a
                // malformed body.
                if (m_writer && !m_writer->flush()) {
                    dropSpool();
                }
                return HttpContentReadResult::NoError;
            }
            case DelimiterMatch::NotDelimiter:
                // The peek may have refilled the buffer: take the CR itself, not the old pointer.
                data = "\r";
                // Only the CR is taken and the search goes on right behind it, since a real
                // delimiter may start within the bytes just looked at.
                consumed = 1;
                break;
            }
        }
        const HttpContentReadResult result = appendData(data, consumed);
        if (result != HttpContentReadResult::NoError) {
            return result;
        }
        if (m_peekBuffer.consume(device, consumed) != consumed) {
            return HttpContentReadResult::Malformed;
        }
    }
    return HttpContentReadResult::NoError;
}

QIODevice* HttpContentMultipartFormBodyPartBuffer::takeDataDevice()
{
    if (!m_writer || !m_writer->hasFile()) {
        return nullptr;
    }
    QIODevice* file = m_writer->takeFile();
    m_writer.reset();
    return file;
}

HttpContentMultipartFormBodyPartReader::HttpContentMultipartFormBodyPartReader(const MultipartDelimiters& delimiters)
    : m_delimiters(delimiters)
{
    reset();
}

HttpContentMultipartFormBodyPartReader::~HttpContentMultipartFormBodyPartReader() = default;

void HttpContentMultipartFormBodyPartReader::reset(qint64 maxDataSize, bool isSpooled)
{
    // A new header reader is needed each time: takePart() leaves no sub-reader behind, and a
    // dropped part leaves its finished buffer.
    m_subReader = std::make_unique<HttpContentHeadersReader>();
    m_maxDataSize = maxDataSize;
    m_isSpooled = isSpooled;
    m_headers = HttpHeaders();
    m_isFinished = false;
    m_isLastPart = false;
}

QList<HttpHeader> HttpContentMultipartFormBodyPartReader::dispositionParameters(const HttpHeaders& headers)
{
    QList<HttpHeader> parameters;
    for (const QString& piece : headers.contentDisposition().split(QLatin1Char(';'))) {
        const QStringList nameAndValue = piece.split(QLatin1Char('='));
        // Only pieces with exactly one '=' count. From form-data; name="a"; filename="b.txt" come
        // name with a and filename with b.txt, while form-data itself is passed over.
        if (nameAndValue.size() == 2) {
            parameters.append(
                HttpHeader(nameAndValue.at(0).trimmed(), nameAndValue.at(1).trimmed().remove(QLatin1Char('"'))));
        }
    }
    return parameters;
}

HttpContentReadResult HttpContentMultipartFormBodyPartReader::read(QIODevice* device)
{
    if (!isReadableDevice(device)) {
        return HttpContentReadResult::Malformed;
    }
    if (m_isFinished) {
        return HttpContentReadResult::NoError;
    }
    HttpContentReadResult result = m_subReader->read(device);
    if (result != HttpContentReadResult::NoError || !m_subReader->isFinished()) {
        return result;
    }
    if (auto* headersReader = dynamic_cast<HttpContentHeadersReader*>(m_subReader.get())) {
        // Copied before m_subReader is replaced below, which destroys headersReader.
        m_headers = headersReader->headers();
        const QList<HttpHeader> parameters = dispositionParameters(m_headers);
        const bool isFile = std::any_of(parameters.cbegin(), parameters.cend(),
            [](const HttpHeader& parameter) { return parameter.name() == QLatin1String("filename"); });
        m_subReader = std::make_unique<HttpContentMultipartFormBodyPartBuffer>(
            m_delimiters, isFile ? m_maxDataSize : qMin(m_maxDataSize, kMaxMultipartFieldSize), m_isSpooled);
        // Read on at once: the data may have arrived together with the headers, and readParts()
        // returns to wait as soon as a part is unfinished.
        result = m_subReader->read(device);
        if (result != HttpContentReadResult::NoError || !m_subReader->isFinished()) {
            return result;
        }
    }
    m_isFinished = true;
    // The sub-reader can only be the data buffer here. The flag is copied because takePart() lets
    // that buffer go before readParts() asks for it.
    m_isLastPart = static_cast<HttpContentMultipartFormBodyPartBuffer*>(m_subReader.get())->isLastPart();
    return HttpContentReadResult::NoError;
}

bool HttpContentMultipartFormBodyPartReader::takePart(HttpMultipartFormPart* part)
{
    auto* buffer = dynamic_cast<HttpContentMultipartFormBodyPartBuffer*>(m_subReader.get());
    if (!m_isFinished || buffer == nullptr || !buffer->isSpooled()) {
        return false;
    }
    QIODevice* data = buffer->takeDataDevice();
    if (data == nullptr) {
        return false;
    }
    m_subReader.reset();
    part->setHeaders(m_headers);
    part->setDispositionParameters(dispositionParameters(m_headers));
    return part->setData(data);
}

bool HttpContentMultipartFormBodyPartReader::isReadingHeaders() const
{
    return dynamic_cast<const HttpContentHeadersReader*>(m_subReader.get()) != nullptr;
}

bool HttpContentMultipartFormBodyPartReader::isDataDropped() const
{
    const auto* buffer = dynamic_cast<const HttpContentMultipartFormBodyPartBuffer*>(m_subReader.get());
    return m_isFinished && buffer != nullptr && !buffer->isSpooled();
}

HttpMultipartFormData::DataLoss HttpContentMultipartFormBodyPartReader::dataLoss() const
{
    const auto* buffer = dynamic_cast<const HttpContentMultipartFormBodyPartBuffer*>(m_subReader.get());
    return buffer != nullptr ? buffer->dataLoss() : HttpMultipartFormData::DataLoss::None;
}

QString HttpContentMultipartFormBodyPartReader::dataLossText() const
{
    const auto* buffer = dynamic_cast<const HttpContentMultipartFormBodyPartBuffer*>(m_subReader.get());
    return buffer != nullptr ? buffer->dataLossText() : QString();
}

qint64 HttpContentMultipartFormBodyPartReader::dataSize() const
{
    // This is 0 while the headers are read and again after takePart(), so the size has to be asked
    // for before the part is taken.
    const auto* buffer = dynamic_cast<const HttpContentMultipartFormBodyPartBuffer*>(m_subReader.get());
    return buffer != nullptr ? buffer->dataSize() : 0;
}

HttpContentMultipartFormBodyReader::HttpContentMultipartFormBodyReader(
    const MultipartDelimiters& delimiters, qint64 declaredLength)
    : m_declaredLength(declaredLength)
    , m_delimiters(delimiters)
{
}

HttpContentMultipartFormBodyReader::~HttpContentMultipartFormBodyReader() = default;

HttpContentReadResult HttpContentMultipartFormBodyReader::read(QIODevice* device)
{
    if (!isReadableDevice(device)) {
        return HttpContentReadResult::Malformed;
    }
    // Reading takes nothing new from the socket: what left the device is what the parts took.
    const qint64 availableBefore = device->bytesAvailable();
    const HttpContentReadResult result = readParts(device);
    m_bodyBytes += availableBefore - device->bytesAvailable();
    if (result != HttpContentReadResult::NoError) {
        // failWith() keeps the first text it gets, so a more exact one already set in readParts()
        // is not replaced by these.
        return failWith(result,
            result == HttpContentReadResult::LimitExceeded
                ? QStringLiteral("A line or part header block of the multipart body is longer than %1 bytes.")
                      .arg(kMaxHttpLineLength)
                : QStringLiteral("Malformed multipart body."));
    }
    if (m_declaredLength < 0) {
        return result;
    }
    if (m_bodyBytes > m_declaredLength) {
        return failWith(
            HttpContentReadResult::Malformed, QStringLiteral("The multipart body runs past its Content-Length."));
    }
    if (m_isFinished) {
        // With 1000 bytes declared, 980 taken by the parts and 50 on the device, 20 are skipped
        // and the other 30 are left for the next request. With only 5 there, isFinished() stays
        // false until the other 15 have come.
        const qint64 rest = qMin(m_declaredLength - m_bodyBytes, device->bytesAvailable());
        if (rest > 0 && device->skip(rest) != rest) {
            return HttpContentReadResult::Malformed;
        }
        m_bodyBytes += rest;
        return HttpContentReadResult::NoError;
    }
    // Every byte the body may have is here and the parts still wait: their end never comes.
    // (Bytes held back for a look at a delimiter are still on the device.)
    if (m_bodyBytes + device->bytesAvailable() >= m_declaredLength) {
        return failWith(HttpContentReadResult::Malformed,
            QStringLiteral("The multipart body does not close within its Content-Length."));
    }
    return HttpContentReadResult::NoError;
}

HttpContentReadResult HttpContentMultipartFormBodyReader::failWith(HttpContentReadResult result, const QString& text)
{
    if (m_failureText.isEmpty()) {
        m_failureText = text;
    }
    return result;
}

HttpContentReadResult HttpContentMultipartFormBodyReader::readParts(QIODevice* device)
{
    if (m_isFinished) {
        return HttpContentReadResult::NoError;
    }
    if (!m_partReader) {
        QByteArray line;
        const HttpContentReadResult result = readHttpLine(device, &line);
        // With an empty line m_partReader stays null, so the next call tries the opening line
        // again.
        if (result != HttpContentReadResult::NoError || line.isEmpty()) {
            return result;
        }
        if (line != m_delimiters.firstDelimiterLine) {
            return failWith(HttpContentReadResult::Malformed,
                QStringLiteral("The multipart body does not begin with its boundary."));
        }
        m_partReader = std::make_unique<HttpContentMultipartFormBodyPartReader>(m_delimiters);
    }
    while (device->bytesAvailable() > 0) {
        const HttpContentReadResult result = m_partReader->read(device);
        if (result == HttpContentReadResult::LimitExceeded && !m_partReader->isReadingHeaders()) {
            // Of a part's data, only a form field's is bounded.
            return failWith(result,
                QStringLiteral("A form field of the multipart body is larger than %1 bytes.")
                    .arg(kMaxMultipartFieldSize));
        }
        if (result != HttpContentReadResult::NoError) {
            return result;
        }
        if (!m_partReader->isFinished()) {
            return HttpContentReadResult::NoError;
        }
        // Added before takePart(), which lets go of the buffer that knows the size. Dropped data
        // counts too.
        m_dataSize += m_partReader->dataSize();
        if (m_partReader->isDataDropped()) {
            // No descriptor to spare for the part's file, or no room on its disk: the request
            // cannot be served now. Its body is still read to its end, so that the connection
            // goes on and the client hears why, but nothing more is kept of it, and the files
            // already spooled are let go at once. The first loss is the one told.
            if (!m_data.isDataDropped()) {
                const HttpMultipartFormData::DataLoss loss = m_partReader->dataLoss();
                m_data = HttpMultipartFormData();
                m_data.setDataDropped(loss == HttpMultipartFormData::DataLoss::None
                        ? HttpMultipartFormData::DataLoss::NoDescriptor
                        : loss,
                    m_partReader->dataLossText());
            }
        } else {
            HttpMultipartFormPart part;
            if (!m_partReader->takePart(&part)) {
                return HttpContentReadResult::Malformed;
            }
            m_data.appendPart(part);
        }
        ++m_partCount;
        // Asked before the count is checked: a body whose 128th part is its last is taken, while
        // one with a further part to come is refused.
        if (m_partReader->isLastPart()) {
            m_isFinished = true;
            m_partReader.reset();
            return HttpContentReadResult::NoError;
        }
        if (m_partCount >= kMaxMultipartParts) {
            return failWith(HttpContentReadResult::LimitExceeded,
                QStringLiteral("The multipart body has more than %1 parts.").arg(kMaxMultipartParts));
        }
        // What is left of the total becomes the next part's limit. After a loss the later parts
        // are read without a spool, so no more files are made for this request.
        m_partReader->reset(kMaxMultipartDataSize - m_dataSize, !m_data.isDataDropped());
    }
    return HttpContentReadResult::NoError;
}

bool HttpContentMultipartFormBodyReader::storeContent(HttpRequestStreamReader* streamReader)
{
    // isFinished() also covers the bytes after the close delimiter up to the declared length, not
    // just the parts.
    if (!isFinished()) {
        return false;
    }
    m_data.setBoundary(QString::fromUtf8(m_delimiters.boundary));
    streamReader->data().setMultipartFormData(std::move(m_data));
    m_data = HttpMultipartFormData();
    return true;
}

} // namespace http_server_core_impl
