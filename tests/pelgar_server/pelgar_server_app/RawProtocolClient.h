#pragma once

#include "EventLoopWait.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSslSocket>
#include <QString>
#include <QVariant>

#include <optional>

// A client of the framed protocol written from its byte forms alone, so that a fault shared by
// the server's own message classes on both sides cannot hide: argument lists, payloads (type
// and body) and frames are built and cut here byte by byte.
namespace raw_protocol {

// An argument list under construction; every number little-endian.
class Items {
public:
    Items& int8(qint8 value);
    Items& boolean(bool value);
    Items& int16(qint16 value);
    Items& uint16(quint16 value);
    Items& int32(qint32 value);
    Items& int64(qint64 value);
    Items& byteArray(const QByteArray& value);
    Items& string(const QString& value);
    // A picture size: width, then height.
    Items& size(qint32 width, qint32 height);
    Items& int16List(const QList<qint16>& values);
    Items& int64List(const QList<qint64>& values);

    const QByteArray& bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// One read item: its type code and its value (numbers as qint64, Int16List and Int64List as a
// QVariantList of qint64, StringList as a QStringList).
struct Item {
    int type = 0;
    QVariant value;
};

// The items of a serialized list; nothing when a byte does not fit the forms known here.
std::optional<QList<Item>> readItems(const QByteArray& body);

// A keyed record: pairs of an Int16 key and a ByteArray holding a one-item list, read into
// key and item; nothing when the bytes are not of that form.
std::optional<QMap<qint16, Item>> readKeyedItems(const QByteArray& bytes);

// One received message: its type number and the items of its body; the body's bytes too (as
// inflated), and whether it came compressed.
struct Message {
    quint16 type = 0;
    QList<Item> items;
    QByteArray body;
    bool wasCompressed = false;
};

// The frame around one payload: "ROVOVOZ:", length, checksum, payload.
QByteArray frame(const QByteArray& payload);
// A message's payload: its type, then the items of its body.
QByteArray payload(quint16 type, const Items& body);

// What a reader of the protocol's own kind met on a stream besides frames it took.
struct ReaderFaults {
    // Bytes before a signature, dropped.
    qint64 garbageBytes = 0;
    // Headers whose length was negative or over the 8 MiB bound: 8 bytes dropped each.
    qint64 invalidLengths = 0;
    qint64 wrongChecksums = 0;
    bool operator==(const ReaderFaults&) const = default;
};

// The frames a reader of the protocol takes from the front of the buffer, removing what it
// used or dropped, step by step as the data frame's reader does: the signature searched for
// (garbage before it dropped), a length below 0 or over the bound costs only the 8 signature
// bytes and the search starts again, a frame with a wrong checksum is dropped. An incomplete
// frame stays for later.
QList<QByteArray> readFramesAsProtocolReader(QByteArray* buffer, ReaderFaults* faults);

// A TLS connection to the server that accepts its self-signed certificate.
class Client {
public:
    enum class Reader {
        // Anything but one frame after another breaks the connection for the test.
        Strict,
        // Reads as every client of the protocol does, resynchronising on whatever the stream
        // holds; what it met is counted (faults()).
        Resynchronising,
    };

    explicit Client(quint16 port, Reader reader = Reader::Strict);

    const ReaderFaults& faults() const { return m_faults; }

    bool isEncrypted() const { return m_socket.isEncrypted(); }
    void send(quint16 type, const Items& body);
    // One frame around any payload.
    void sendPayload(const QByteArray& payload);
    // Any bytes as they stand: the beginning of a frame alone, say.
    void sendBytes(const QByteArray& bytes);
    QSslSocket& socket() { return m_socket; }
    // The next message of that type, waited for; nothing on time-out or on bytes that do not read.
    std::optional<Message> waitFor(quint16 type, int timeoutMs = kGenerousWaitMs);
    // The first message of any of these types, waited for.
    std::optional<Message> waitForFirstOf(const QList<quint16>& types, int timeoutMs = kGenerousWaitMs);
    bool waitForDisconnected(int timeoutMs = kGenerousWaitMs);
    // Whether a message of that type has arrived and not been taken, without waiting.
    bool hasReceived(quint16 type) const;
    // From now on nothing more is taken off the connection: what the server sends waits in the
    // kernel's buffers and then in the server. Read again with resumeReading.
    void stopReading();
    // Takes what waits, and from then on everything that comes, counted and dropped unread.
    void resumeReading();
    // Reads again as before the stop: what waited is read as messages, from where reading stopped.
    void continueReading();
    qint64 bytesReadSinceStop() const { return m_bytesReadSinceStop; }
    // From now on compressed payloads are read too, as a client that asked for them in its
    // handshake does; before, one breaks the connection like any other unexpected bytes.
    void acceptCompressedPayloads() { m_acceptsCompressedPayloads = true; }

private:
    void readFrames();

    QSslSocket m_socket;
    Reader m_reader = Reader::Strict;
    ReaderFaults m_faults;
    QByteArray m_input;
    QList<Message> m_received;
    bool m_isBroken = false;
    bool m_isReading = true;
    bool m_isDropping = false;
    qint64 m_bytesReadSinceStop = 0;
    bool m_acceptsCompressedPayloads = false;
};

} // namespace raw_protocol
