#include "MessagePayload.h"

#include "NetworkMessageType.h"

#include <QtEndian>

#include <zlib.h>

namespace client_server_protocol_impl {

namespace {

constexpr qsizetype kCompressedSizeFieldLength = 4;
// The first output buffer; it doubles while the stream yields more.
constexpr qsizetype kFirstInflateStep = 64 * 1024;

// Ends the inflate stream however the function leaves.
class InflateStream {
public:
    InflateStream() { m_isOpen = inflateInit(&m_stream) == Z_OK; }
    ~InflateStream()
    {
        if (m_isOpen) {
            inflateEnd(&m_stream);
        }
    }
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    bool isOpen() const { return m_isOpen; }
    z_stream* get() { return &m_stream; }

private:
    z_stream m_stream {};
    bool m_isOpen = false;
};

} // namespace

int compressionLevelOf(qsizetype bodySize)
{
    // A large answer is compressed once per client on the connections' threads: at the default
    // level the charts a room's members ask for at once after a change kept the other
    // connections of those threads waiting for seconds. The stream reads the same either way.
    return bodySize > kLargestBodyAtDefaultLevel ? 1 : -1;
}

void appendCompressedBody(QByteArray* payload, const QByteArray& body)
{
    payload->append(qCompress(body, compressionLevelOf(body.size())));
}

QByteArray recompressedAtDefaultLevel(const QByteArray& payload)
{
    const PayloadHead head = readPayloadHead(payload);
    constexpr qsizetype kMarkAndTypeSize = 4;
    QByteArray body;
    if (!head.isCompressed || !uncompressBody(payload.mid(kMarkAndTypeSize), &body, qsizetype(head.inflatedSize))) {
        return payload;
    }
    return payload.left(kMarkAndTypeSize) + qCompress(body, -1);
}

qint64 declaredInflatedSize(const QByteArray& compressed)
{
    if (compressed.size() < kCompressedSizeFieldLength) {
        return -1;
    }
    return qFromBigEndian<quint32>(compressed.constData());
}

PayloadHead readPayloadHead(const QByteArray& bytes)
{
    PayloadHead head;
    if (bytes.size() < 2) {
        return head;
    }
    head.type = qFromLittleEndian<quint16>(bytes.constData());
    if (head.type != quint16(client_server_protocol::NetworkMessageType::NetworkMessageWithCompressedArgsDataMark)) {
        return head;
    }
    head.isCompressed = true;
    head.type = bytes.size() < 4 ? 0 : qFromLittleEndian<quint16>(bytes.constData() + 2);
    head.inflatedSize = declaredInflatedSize(bytes.mid(4, kCompressedSizeFieldLength));
    return head;
}

bool uncompressBody(const QByteArray& compressed, QByteArray* body, qsizetype maxSize)
{
    const qint64 declaredSize = declaredInflatedSize(compressed);
    if (declaredSize < 0 || declaredSize > maxSize) {
        return false;
    }
    // How qCompress writes an empty body.
    if (declaredSize == 0 && compressed.size() == kCompressedSizeFieldLength) {
        body->clear();
        return true;
    }
    InflateStream stream;
    if (!stream.isOpen()) {
        return false;
    }
    z_stream* z = stream.get();
    z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData() + kCompressedSizeFieldLength));
    z->avail_in = uInt(compressed.size() - kCompressedSizeFieldLength);

    // One byte of room beyond the declared size tells a stream that yields more.
    const qsizetype limit = declaredSize + 1;
    QByteArray output;
    qsizetype produced = 0;
    for (;;) {
        if (produced == output.size()) {
            if (output.size() == limit) {
                return false;
            }
            output.resize(qMin(limit, qMax(kFirstInflateStep, output.size() * 2)));
        }
        z->next_out = reinterpret_cast<Bytef*>(output.data() + produced);
        z->avail_out = uInt(output.size() - produced);
        const int result = inflate(z, Z_NO_FLUSH);
        produced = output.size() - qsizetype(z->avail_out);
        if (result == Z_STREAM_END) {
            if (produced > declaredSize) {
                return false;
            }
            output.resize(produced);
            *body = output;
            return true;
        }
        // Z_BUF_ERROR with room left means the input ended before the stream did.
        const bool needsRoom = result == Z_BUF_ERROR && z->avail_out == 0;
        if (result != Z_OK && !needsRoom) {
            return false;
        }
    }
}

} // namespace client_server_protocol_impl
