/*
 * Builds, sends, receives and decodes the protocol's bytes for tests. Outgoing data passes through
 * Items, payload() and frame() before it is written to a TLS socket. Incoming bytes collect in
 * m_input whenever the socket signals readyRead; readFrames cuts them into messages and queues
 * them in m_received, from which the wait methods take them. Two reading modes share that path:
 * the strict one marks the connection broken at the first misfit, the other skips ahead and counts
 * faults. Stopping and resuming only switch flags that readFrames looks at.
 */
#include "RawProtocolClient.h"

#include "EventLoopWait.h"

#include <QStringList>
#include <QtEndian>

#include <algorithm>

namespace raw_protocol {

namespace {

const QByteArray kRawFrameSignature = QByteArrayLiteral("ROVOVOZ:");

// The width written is that of T, so callers cast to the exact wire type first; a plain int or
// qsizetype would put a different number of bytes on the wire.
template <typename T> void appendLittleEndian(QByteArray* bytes, T value)
{
    char buffer[sizeof(T)];
    qToLittleEndian(value, buffer);
    bytes->append(buffer, sizeof(T));
}

// Does no bounds check: the caller must have made sure that sizeof(T) bytes are there from `at`
// on.
template <typename T> T readLittleEndian(const QByteArray& bytes, qsizetype at)
{
    return qFromLittleEndian<T>(bytes.constData() + at);
}

// The type byte, then the value.
template <typename T> void appendRawScalarItem(QByteArray* bytes, char type, T value)
{
    bytes->append(type);
    appendLittleEndian(bytes, value);
}

// A polynomial hash with factor 31 over signed bytes, wrapping modulo 2^32; the sum is unsigned
// because signed overflow would be undefined. Bytes 01 FF give 1, then 1 * 31 - 1 = 30. Without
// the qint8 step, FF could count as 255 and the result would depend on the platform's char.
qint32 rawFrameChecksum(const QByteArray& payload)
{
    quint32 h = 0;
    for (const char byte : payload) {
        h = h * 31 + quint32(qint32(qint8(byte)));
    }
    return qint32(h);
}

} // namespace

Items& Items::int8(qint8 value)
{
    appendRawScalarItem(&m_bytes, 2, value);
    return *this;
}

Items& Items::boolean(bool value)
{
    // The cast keeps the value one byte wide; the bare conditional is an int and would append
    // four.
    appendRawScalarItem(&m_bytes, 1, qint8(value ? 1 : 0));
    return *this;
}

Items& Items::int16(qint16 value)
{
    appendRawScalarItem(&m_bytes, 4, value);
    return *this;
}

Items& Items::uint16(quint16 value)
{
    appendRawScalarItem(&m_bytes, 5, value);
    return *this;
}

Items& Items::int32(qint32 value)
{
    appendRawScalarItem(&m_bytes, 6, value);
    return *this;
}

Items& Items::int64(qint64 value)
{
    appendRawScalarItem(&m_bytes, 8, value);
    return *this;
}

// Layout: type code, 32-bit element count, then the elements without type codes of their own. An
// empty list is the code and four zero bytes.
Items& Items::int64List(const QList<qint64>& values)
{
    m_bytes.append(char(18));
    appendLittleEndian(&m_bytes, qint32(values.size()));
    for (const qint64 value : values) {
        appendLittleEndian(&m_bytes, value);
    }
    return *this;
}

Items& Items::byteArray(const QByteArray& value)
{
    m_bytes.append(char(24));
    appendLittleEndian(&m_bytes, qint32(value.size()));
    m_bytes.append(value);
    return *this;
}

Items& Items::size(qint32 width, qint32 height)
{
    m_bytes.append(char(30));
    appendLittleEndian(&m_bytes, width);
    appendLittleEndian(&m_bytes, height);
    return *this;
}

Items& Items::string(const QString& value)
{
    // The length in front counts UTF-8 bytes, not characters, so the text is converted before it
    // is measured: "é" has length 2.
    const QByteArray utf8 = value.toUtf8();
    m_bytes.append(char(26));
    appendLittleEndian(&m_bytes, qint32(utf8.size()));
    m_bytes.append(utf8);
    return *this;
}

Items& Items::int16List(const QList<qint16>& values)
{
    m_bytes.append(char(14));
    appendLittleEndian(&m_bytes, qint32(values.size()));
    for (const qint16 value : values) {
        appendLittleEndian(&m_bytes, value);
    }
    return *this;
}

// Walks the body with one cursor, `at`, and checks the remaining bytes before each read. The bytes
// 04 05 00 become one item of type 4 with value 5. An empty body is a valid empty list, whereas a
// body cut short inside an item gives nothing at all, not the items before it.
std::optional<QList<Item>> readItems(const QByteArray& body)
{
    QList<Item> items;
    qsizetype at = 0;
    const auto has = [&](qsizetype count) { return count >= 0 && at + count <= body.size(); };
    // The 32-bit count or length in front of a list, a byte array or a text.
    const auto readCount = [&]() -> qint32 {
        if (!has(4)) {
            // Callers reject any negative count, so -1 for a missing count and a negative count in
            // the data take the same way out.
            return -1;
        }
        const qint32 count = readLittleEndian<qint32>(body, at);
        at += 4;
        return count;
    };
    while (at < body.size()) {
        Item item;
        item.type = quint8(body.at(at));
        ++at;
        switch (item.type) {
        case 1:
        case 2:
            if (!has(1)) {
                return std::nullopt;
            }
            item.value = qint64(qint8(body.at(at)));
            at += 1;
            break;
        case 4:
        case 5:
            if (!has(2)) {
                return std::nullopt;
            }
            // Signedness matters once the value is widened: FF FF is -1 as type 4 but 65535 as
            // type 5.
            item.value = item.type == 4 ? qint64(readLittleEndian<qint16>(body, at))
                                        : qint64(readLittleEndian<quint16>(body, at));
            at += 2;
            break;
        case 6:
            if (!has(4)) {
                return std::nullopt;
            }
            item.value = qint64(readLittleEndian<qint32>(body, at));
            at += 4;
            break;
        case 8:
            if (!has(8)) {
                return std::nullopt;
            }
            item.value = readLittleEndian<qint64>(body, at);
            at += 8;
            break;
        case 14:
        case 18: {
            const qint32 count = readCount();
            const int width = item.type == 14 ? 2 : 8;
            // The count is widened before multiplying so that a large one cannot overflow 32 bits.
            // Checking the whole extent here lets the loop below read without further checks.
            if (count < 0 || !has(qsizetype(count) * width)) {
                return std::nullopt;
            }
            QVariantList values;
            for (qint32 i = 0; i < count; ++i) {
                values.append(item.type == 14 ? qint64(readLittleEndian<qint16>(body, at + qsizetype(i) * width))
                                              : readLittleEndian<qint64>(body, at + qsizetype(i) * width));
            }
            item.value = values;
            at += qsizetype(count) * width;
            break;
        }
        case 24:
        case 26: {
            const qint32 size = readCount();
            if (size < 0 || !has(size)) {
                return std::nullopt;
            }
            const QByteArray bytes = body.mid(at, size);
            item.value = item.type == 26 ? QVariant(QString::fromUtf8(bytes)) : QVariant(bytes);
            at += size;
            break;
        }
        case 27: {
            const qint32 count = readCount();
            if (count < 0) {
                return std::nullopt;
            }
            QStringList texts;
            // Each text has its own length, so the total cannot be checked up front; an overstated
            // count fails at the first text that is missing.
            for (qint32 i = 0; i < count; ++i) {
                const qint32 size = readCount();
                if (size < 0 || !has(size)) {
                    return std::nullopt;
                }
                texts.append(QString::fromUtf8(body.mid(at, size)));
                at += size;
            }
            item.value = texts;
            break;
        }
        default:
            // The length of an unknown item cannot be told, so nothing after it could be located
            // either.
            return std::nullopt;
        }
        items.append(item);
    }
    return items;
}

// Decodes in two levels: the outer list gives alternating keys and byte arrays, and each byte
// array is read again as a list that must hold exactly one item. Empty input gives an empty map.
std::optional<QMap<qint16, Item>> readKeyedItems(const QByteArray& bytes)
{
    const std::optional<QList<Item>> pairs = readItems(bytes);
    if (!pairs || pairs->size() % 2 != 0) {
        return std::nullopt;
    }
    QMap<qint16, Item> entries;
    for (qsizetype i = 0; i < pairs->size(); i += 2) {
        if (pairs->at(i).type != 4 || pairs->at(i + 1).type != 24) {
            return std::nullopt;
        }
        const std::optional<QList<Item>> value = readItems(pairs->at(i + 1).value.toByteArray());
        if (!value || value->size() != 1) {
            return std::nullopt;
        }
        // The key was read as a 16-bit number, so narrowing it back loses nothing. When a key
        // occurs twice, the later entry replaces the earlier one.
        entries.insert(qint16(pairs->at(i).value.toLongLong()), value->first());
    }
    return entries;
}

// The header takes 16 bytes: 8 of signature, 4 of length, 4 of checksum. Length and checksum cover
// the payload alone, so payload 03 00 gives length 2, checksum 3 * 31 + 0 = 93 and a frame of 18
// bytes.
QByteArray frame(const QByteArray& payload)
{
    QByteArray bytes = kRawFrameSignature;
    appendLittleEndian(&bytes, qint32(payload.size()));
    appendLittleEndian(&bytes, rawFrameChecksum(payload));
    return bytes + payload;
}

QList<QByteArray> readFramesAsProtocolReader(QByteArray* buffer, ReaderFaults* faults)
{
    constexpr qint32 kMaxDataLength = 8 * 1024 * 1024;
    QList<QByteArray> frames;
    while (!buffer->isEmpty()) {
        const qsizetype at = buffer->indexOf(kRawFrameSignature);
        if (at < 0) {
            // The bytes stay and are not yet counted as garbage, since their end may be the first
            // part of a signature whose rest is still to come.
            break;
        }
        if (at > 0) {
            faults->garbageBytes += at;
            buffer->remove(0, at);
        }
        if (buffer->size() < 16) {
            break;
        }
        const qint32 length = readLittleEndian<qint32>(*buffer, 8);
        if (length < 0 || length > kMaxDataLength) {
            ++faults->invalidLengths;
            // The length cannot be used to find the frame's end, so only the signature goes. The
            // rest of the header and whatever follows count as garbage once another signature is
            // found.
            buffer->remove(0, kRawFrameSignature.size());
            continue;
        }
        if (buffer->size() < 16 + qsizetype(length)) {
            break;
        }
        const qint32 checksum = readLittleEndian<qint32>(*buffer, 12);
        const QByteArray payload = buffer->mid(16, length);
        // Removed before the checksum is compared, so a damaged frame is dropped whole and the
        // loop moves on either way.
        buffer->remove(0, 16 + qsizetype(length));
        if (rawFrameChecksum(payload) != checksum) {
            ++faults->wrongChecksums;
            continue;
        }
        frames.append(payload);
    }
    return frames;
}

// The peer check is switched off and readyRead connected before the connection starts, so both
// hold from the first byte. The wait's result is not reported here; callers ask isEncrypted().
Client::Client(quint16 port, Reader reader)
    : m_reader(reader)
{
    m_socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    QObject::connect(&m_socket, &QSslSocket::readyRead, [this] { readFrames(); });
    m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    m_socket.waitForEncrypted(kGenerousWaitMs);
}

QByteArray payload(quint16 type, const Items& body)
{
    QByteArray bytes;
    appendLittleEndian(&bytes, type);
    return bytes + body.bytes();
}

void Client::send(quint16 type, const Items& body)
{
    sendPayload(payload(type, body));
}

void Client::sendPayload(const QByteArray& payload)
{
    sendBytes(frame(payload));
}

// The flush hands over what the socket can write now, without waiting for the event loop to do it.
void Client::sendBytes(const QByteArray& bytes)
{
    m_socket.write(bytes);
    m_socket.flush();
}

std::optional<Message> Client::waitFor(quint16 type, int timeoutMs)
{
    return waitForFirstOf({ type }, timeoutMs);
}

// Arrival order decides, not the order of `types`. Messages of other types stay queued for later
// waits. The queue is searched before m_isBroken is looked at, so messages read before a break can
// still be taken; a break and a time-out both return nothing.
std::optional<Message> Client::waitForFirstOf(const QList<quint16>& types, int timeoutMs)
{
    std::optional<Message> found;
    runUntil(
        [&] {
            for (qsizetype i = 0; i < m_received.size(); ++i) {
                if (types.contains(m_received.at(i).type)) {
                    found = m_received.takeAt(i);
                    return true;
                }
            }
            return m_isBroken;
        },
        timeoutMs);
    return found;
}

// Sees only messages that readFrames has already cut, not bytes still waiting in the socket.
bool Client::hasReceived(quint16 type) const
{
    return std::any_of(
        m_received.cbegin(), m_received.cend(), [type](const Message& message) { return message.type == type; });
}

bool Client::waitForDisconnected(int timeoutMs)
{
    return runUntil([&] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
}

void Client::stopReading()
{
    m_isReading = false;
    // The socket takes no more off the kernel once this much waits in it.
    m_socket.setReadBufferSize(4096);
}

// Leaves m_isReading false, which sends readFrames into its counting branch. A buffer size of 0
// means no limit. The queued call is needed because bytes already buffered may not cause another
// readyRead.
void Client::resumeReading()
{
    m_isDropping = true;
    m_socket.setReadBufferSize(0);
    QMetaObject::invokeMethod(
        &m_socket, [this] { readFrames(); }, Qt::QueuedConnection);
}

// m_input was left alone during the stop, so a frame that was half received then is completed by
// the bytes read now.
void Client::continueReading()
{
    m_isReading = true;
    m_socket.setReadBufferSize(0);
    QMetaObject::invokeMethod(
        &m_socket, [this] { readFrames(); }, Qt::QueuedConnection);
}

void Client::readFrames()
{
    if (!m_isReading) {
        // Stopped: nothing is taken until resumed, and then only counted.
        if (m_isDropping) {
            m_bytesReadSinceStop += m_socket.skip(m_socket.bytesAvailable());
        }
        return;
    }
    m_input += m_socket.readAll();
    if (m_reader == Reader::Resynchronising) {
        for (const QByteArray& payload : readFramesAsProtocolReader(&m_input, &m_faults)) {
            // For a payload under two bytes this reads an empty body and succeeds; the size check
            // below is what keeps it out.
            const std::optional<QList<Item>> items = readItems(payload.mid(2));
            // Never asks for compression; a payload it cannot read is what a client would drop.
            if (payload.size() >= 2 && items) {
                m_received.append(Message { readLittleEndian<quint16>(payload, 0), *items, payload.mid(2), false });
            }
        }
        return;
    }
    while (m_input.size() >= 16) {
        const qint32 length = readLittleEndian<qint32>(m_input, 8);
        // A payload holds at least its type; the server never sends anything between frames.
        if (!m_input.startsWith(kRawFrameSignature) || length < 2) {
            m_isBroken = true;
            return;
        }
        if (m_input.size() < 16 + qsizetype(length)) {
            // The incomplete frame stays in m_input with its header, which is parsed again when
            // more bytes arrive.
            return;
        }
        const qint32 checksum = readLittleEndian<qint32>(m_input, 12);
        const QByteArray payload = m_input.mid(16, length);
        m_input.remove(0, 16 + qsizetype(length));
        // Compressed payloads begin with 00 7F, then the type, then the body's size as 4 bytes
        // big-endian and its zlib stream; unless asked for, they break the connection.
        quint16 type = readLittleEndian<quint16>(payload, 0);
        // Four bytes are the least that hold both the marker and the inner type read below.
        const bool isCompressed = type == 0x7F00 && payload.size() >= 4;
        QByteArray body = payload.mid(2);
        if (isCompressed && m_acceptsCompressedPayloads) {
            type = readLittleEndian<quint16>(payload, 2);
            // qUncompress expects just this form, a big-endian size before the zlib data, and
            // returns an empty array on failure. That is why an empty result counts as a break
            // below.
            body = qUncompress(payload.mid(4));
        }
        const std::optional<QList<Item>> items = readItems(body);
        // The checksum is taken over the payload as it was sent, before inflating.
        if (rawFrameChecksum(payload) != checksum || (type == 0x7F00 && !m_acceptsCompressedPayloads)
            || (isCompressed && m_acceptsCompressedPayloads && body.isEmpty()) || !items) {
            m_isBroken = true;
            return;
        }
        m_received.append(Message { type, *items, body, isCompressed });
    }
}

} // namespace raw_protocol
