/*
 * Builds payloads for messages whose bodies end in the same bytes, compressing those bytes once
 * and splicing each message's head in front. The constructor chooses the level, deflates the tail
 * and keeps its checksum. payload then assembles a zlib stream by hand: header, head in stored
 * blocks, the ready tail blocks, and a checksum combined from both parts.
 */
#include "SharedBodyTail.h"

#include "ByteArrayWriter.h"
#include "MessagePayload.h"

#include <QtEndian>

#include <zlib.h>

#include <algorithm>

namespace client_server_protocol {

namespace {

// The longest stored deflate block.
constexpr qsizetype kMaxStoredBlock = 65535;

// The tail alone as a raw deflate stream: it refers to nothing before itself, so it may follow
// any byte-aligned block of another stream.
QByteArray rawDeflate(const QByteArray& bytes, int level)
{
    z_stream stream {};
    // Negative window bits make zlib leave out its header and checksum, which payload writes
    // itself.
    if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return QByteArray();
    }
    // deflateBound gives the largest possible output, so a single deflate call with Z_FINISH can
    // complete the stream.
    QByteArray output(qsizetype(deflateBound(&stream, uLong(bytes.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = uInt(output.size());
    const int result = deflate(&stream, Z_FINISH);
    output.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    // An empty result makes isCompressed answer false, so messages then travel plain.
    return result == Z_STREAM_END ? output : QByteArray();
}

// The zlib header deflate writes for a 32 KiB window at that level (qCompress's).
void appendZlibHeader(QByteArray* payload, int level)
{
    const int levelFlags = level == Z_DEFAULT_COMPRESSION || level == 6 ? 2 : (level < 2 ? 0 : (level < 6 ? 1 : 3));
    quint16 header = quint16((Z_DEFLATED + ((MAX_WBITS - 8) << 4)) << 8);
    header |= quint16(levelFlags << 6);
    // Rounds the header up to a multiple of 31, as zlib requires. At the default level 0x7880
    // leaves 3, so 28 is added, giving 0x789C.
    header += quint16(31 - header % 31);
    payload->append(char(header >> 8));
    payload->append(char(header & 0xFF));
}

// Not final, byte-aligned: whatever blocks follow read on from its end.
void appendStoredBlocks(QByteArray* payload, const QByteArray& bytes)
{
    qsizetype at = 0;
    // Runs at least once, so an empty head still gets one empty block. A head of 70000 bytes
    // becomes blocks of 65535 and 4465.
    do {
        const qsizetype length = std::min(kMaxStoredBlock, bytes.size() - at);
        payload->append('\0');
        char lengths[4];
        qToLittleEndian(quint16(length), lengths);
        // Deflate wants the length followed by its complement: 4 is written as 04 00 FB FF.
        qToLittleEndian(quint16(~quint16(length)), lengths + 2);
        payload->append(lengths, 4);
        payload->append(bytes.constData() + at, length);
        at += length;
    } while (at < bytes.size());
}

} // namespace

SharedBodyTail::SharedBodyTail(NetworkMessageType type, QByteArray tail, qsizetype headSize)
    : m_type(type)
    , m_tail(std::move(tail))
    , m_headSize(headSize)
{
    // The level depends on the whole body, head included, as it does when toByteArray compresses
    // it.
    const qsizetype bodySize = m_headSize + m_tail.size();
    if (!m_type.isCompressible() || bodySize <= client_server_protocol_impl::kLargestPlainBody) {
        return;
    }
    m_level = client_server_protocol_impl::compressionLevelOf(bodySize);
    m_compressedTail = rawDeflate(m_tail, m_level);
    m_tailAdler = quint32(adler32(1, reinterpret_cast<const Bytef*>(m_tail.constData()), uInt(m_tail.size())));
}

bool SharedBodyTail::isCompressed(bool allowCompression) const
{
    return allowCompression && !m_compressedTail.isEmpty();
}

QByteArray SharedBodyTail::payload(const QByteArray& head, bool allowCompression) const
{
    if (head.size() != m_headSize) {
        return QByteArray();
    }
    QByteArray payload;
    if (!isCompressed(allowCompression)) {
        payload.reserve(2 + head.size() + m_tail.size());
        ByteArrayWriter::appendInt16(&payload, m_type.value());
        payload.append(head);
        payload.append(m_tail);
        return payload;
    }
    constexpr qsizetype kFraming = 2 + 2 + 4 + 2 + 4;
    // Each stored block adds 5 bytes: one for its header and four for the lengths.
    payload.reserve(kFraming + head.size() + 5 * (head.size() / kMaxStoredBlock + 1) + m_compressedTail.size());
    ByteArrayWriter::appendInt16(&payload, NetworkMessageType::NetworkMessageWithCompressedArgsDataMark);
    ByteArrayWriter::appendInt16(&payload, m_type.value());
    // qCompress's form: the inflated size, big-endian, before the zlib stream.
    char number[4];
    qToBigEndian(quint32(head.size() + m_tail.size()), number);
    payload.append(number, 4);
    appendZlibHeader(&payload, m_level);
    appendStoredBlocks(&payload, head);
    // Its last block is marked final and ends the deflate data, so only the checksum may follow.
    payload.append(m_compressedTail);
    const uLong headAdler = adler32(1, reinterpret_cast<const Bytef*>(head.constData()), uInt(head.size()));
    // Combining needs just the two checksums and the tail's length, so the tail is not read again.
    qToBigEndian(quint32(adler32_combine(headAdler, m_tailAdler, z_off_t(m_tail.size()))), number);
    payload.append(number, 4);
    return payload;
}

} // namespace client_server_protocol
