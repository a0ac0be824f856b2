// Attachment files through the whole server over TLS, each beside its bare baseline in the same
// run:
//   upload: a 256 MiB file in chunks of 1,024,000 bytes (the clients' chunk size), each chunk
//     sent when the answer to the previous one has come, through the server's TLS listener,
//     socket workers, request handler and file store; baseline: the same frames to a bare Qt TLS
//     server on the main thread that appends each payload to a file, flushes it and answers with
//     a small frame.
//   download: the same file read back in ranges of 1,024,000 bytes, one request at a time;
//     baseline: the bare server reads the range from its file and sends it as one frame.
// The client runs on its own thread. Every run reports MB/s and the main thread's CPU time as a
// share of the wall time; the server's checksum verification after an upload is not timed.
//   crowd: 100 users, each in a room of its own, upload 20,000,000 bytes each at once in chunks
//     of 1,024,000 bytes, two chunks unanswered at a time, while two users post a text every
//     200 ms into a room of theirs; baseline: the same bytes written to files by a plain thread
//     while the same two users post. Each reports the wall time, the main thread's longest stall
//     (the lateness of a 10 ms timer on it), the slowest post's answer and the process's peak
//     memory above what it held before.
#include "AppendAttachmentChunkRequest.h"
#include "AppendAttachmentChunkResponse.h"
#include "ArgList.h"
#include "Attachment.h"
#include "AttachmentChunkRequest.h"
#include "AttachmentChunkResponse.h"
#include "AttachmentEngine.h"
#include "AttachmentFileStorage.h"
#include "AttachmentProperties.h"
#include "AttachmentState.h"
#include "CreateTextMessageRequest.h"
#include "CreateTextMessageResponse.h"
#include "DataFrame.h"
#include "Engine.h"
#include "FlatSet.h"
#include "HandshakeRequest.h"
#include "HostPort.h"
#include "LoginRequest.h"
#include "LoginResponse.h"
#include "MainThreadCpuShare.h"
#include "NetworkMessageProcessor.h"
#include "PelgarServer.h"
#include "PelgarServerConfig.h"
#include "PushNotificationOptions.h"
#include "Room.h"
#include "RoomEngine.h"
#include "ServerPropertyEngine.h"
#include "SslCertificateAndKey.h"
#include "SslCertificateManager.h"
#include "TcpConnection.h"
#include "TcpListener.h"
#include "TextMessage.h"
#include "TextMessageEngine.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"
#include "engine_impl/EngineImpl.h"
#include "storage_cache/StorageCache.h"
#include "storage_impl/StorageImpl.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace client_server_protocol;

namespace {

constexpr qint64 kFileSize = 256 * 1024 * 1024;
// What clients send and ask for at a time.
constexpr int kChunkSize = 1024000;
// Rounds up: 268,435,456 / 1,024,000 is 262.144, so there are 263 chunks, and the last one carries
// the remaining 147,456 bytes.
constexpr int kChunks = int((kFileSize + kChunkSize - 1) / kChunkSize);
constexpr qint64 kUserId = 1;
constexpr qint64 kRoomId = 1;
const QString kUserName = QStringLiteral("bench");
const QString kPassword = QStringLiteral("Bench-Password-1");

// One benchmark's result. The CPU share is a fraction of the wall time; printComparison() turns it
// into a percentage.
struct Figures {
    double megabytesPerSecond = 0;
    double mainThreadCpuShare = 0;
};
// Filled by report() under the names that printComparison() looks up, so a name changed in one
// place must change in the other. A later report under the same name replaces the earlier one.
std::map<std::string, Figures> g_figures;

QByteArray framed(const NetworkMessage& message)
{
    return DataFrame(message.toByteArray(false)).toByteArray();
}

// The message type is the first two bytes of the payload, little-endian. A payload too short to
// hold them gives -1.
qint16 typeOf(const QByteArray& payload)
{
    return payload.size() >= 2 ? qFromLittleEndian<qint16>(payload.constData()) : qint16(-1);
}

// The file: one random chunk over and over, the last one cut short.
const QByteArray& chunkPattern()
{
    // Built on the first call and only read afterwards. The main thread, the client threads and
    // the plain writer thread all come here, and the language makes the initialisation of a local
    // static happen once even then. The fixed seed gives the same bytes in every run, and
    // 1,024,000 is divisible by 4, so the 256,000 random words fill the array completely.
    static const QByteArray pattern = [] {
        QByteArray bytes(kChunkSize, Qt::Uninitialized);
        QRandomGenerator generator(38);
        generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / int(sizeof(quint32)));
        return bytes;
    }();
    return pattern;
}

// For index 262 the offset is 268,288,000, which leaves 147,456 bytes, so the chunk is cut to
// that. The index must stay below kChunks: beyond it the remaining length turns negative.
QByteArray chunkAt(int index)
{
    const qint64 offset = qint64(index) * kChunkSize;
    return chunkPattern().left(int(qMin<qint64>(kChunkSize, kFileSize - offset)));
}

// Hashing the chunks in order gives the SHA-1 of the whole file without holding 256 MiB in memory.
// uploadingAttachment() stores it in the attachment's record.
QByteArray fileChecksum()
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (int i = 0; i < kChunks; ++i) {
        hash.addData(chunkAt(i));
    }
    return hash.result();
}

// The position in the file is a byte offset, not a chunk number: index 2 is sent as 2,048,000.
QByteArray appendFrame(qint32 requestId, qint64 attachmentId, int index)
{
    ArgList args;
    args.appendInt32(requestId);
    args.appendInt64(attachmentId);
    args.appendInt64(qint64(index) * kChunkSize);
    args.appendByteArray(chunkAt(index));
    return framed(AppendAttachmentChunkRequest::fromArgs(args));
}

// Asks for a full kChunkSize even for the last range, where only 147,456 bytes are left, so the
// answer to that request is expected to be shorter than what was asked for.
QByteArray downloadFrame(qint32 requestId, qint64 attachmentId, int index)
{
    ArgList args;
    args.appendInt32(requestId);
    args.appendInt64(attachmentId);
    args.appendInt64(qint64(index) * kChunkSize);
    args.appendInt32(kChunkSize);
    return framed(AttachmentChunkRequest::fromArgs(args));
}

// One transfer on the client's thread: the set-up frames (handshake and login against the
// server), then the request frames, each sent when the answer to the previous one has come. An
// answer is a frame of the expected type against the server, any frame against the bare one;
// the check tells whether it reports success. The frames are made before the clock starts: on a
// loaded machine making a megabyte frame costs the client as much as sending it.
struct Transfer {
    QList<QByteArray> setUpFrames;
    // Paired by position with setUpFrames. A frame without an entry here is satisfied by an answer
    // of any type.
    QList<qint16> setUpAnswerTypes;
    QList<QByteArray> frames;
    // -1 accepts a frame of any type as the answer, which is what the bare server's transfers rely
    // on.
    qint16 answerType = -1;
    // Called on the client's thread while the main thread serves, and only for the answers to
    // request frames, never for those to the set-up frames.
    std::function<bool(const QByteArray&)> isSuccess;
};

// Made on the main thread, then moved to its own, where the socket's signals drive it: encryption
// completes, sendNext() writes a frame, onReadyRead() recognises its answer, advances m_step and
// calls sendNext() again, until finish() ends the transfer. The main thread looks only at the two
// atomic flags while this runs.
class TransferClient : public QObject {
public:
    TransferClient(quint16 port, const Transfer& transfer)
        : m_port(port)
        , m_transfer(transfer)
    {
    }

    // On the client's thread.
    void start()
    {
        // Created here rather than in the constructor, so that it is born on the client's thread;
        // a Qt socket must be used from the thread it lives in.
        m_socket = new QSslSocket(this);
        // The server's certificate is self-signed, and peer verification would end the connection
        // because of it.
        m_socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        connect(m_socket, &QSslSocket::readyRead, this, &TransferClient::onReadyRead);
        // As the server's sockets: the last short segment of a chunk must not wait for an ACK.
        connect(m_socket, &QSslSocket::connected, this,
            [this] { m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
        // The first frame waits for encrypted, not connected, so that the TLS handshake is over
        // before data is written. Every later frame is sent from onReadyRead().
        connect(m_socket, &QSslSocket::encrypted, this, [this] { sendNext(); });
        // The connection is expected to last until finish() closes it, so a disconnect that
        // arrives here means failure.
        connect(m_socket, &QSslSocket::disconnected, this, [this] { finish(false); });
        m_socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
    }

    std::atomic<bool> isDone { false };
    std::atomic<bool> isFailed { false };

private:
    void sendNext()
    {
        const int setUps = int(m_transfer.setUpFrames.size());
        // m_step counts answers over both lists. With 2 set-up frames and 263 request frames the
        // transfer is complete at 265, when the last answer has been accepted.
        if (m_step == setUps + m_transfer.frames.size()) {
            finish(true);
            return;
        }
        m_socket->write(m_step < setUps ? m_transfer.setUpFrames.at(m_step) : m_transfer.frames.at(m_step - setUps));
    }

    void onReadyRead()
    {
        m_buffer.append(m_socket->readAll());
        // One readyRead may bring part of a frame or several frames. The loop takes frames until a
        // null one comes back, and the rest stays in m_buffer for the next signal. isDone is
        // checked too, because the sendNext() below may have finished the transfer.
        for (;;) {
            const DataFrame frame = DataFrame::readFrom(&m_buffer, 8 * 1024 * 1024);
            if (frame.isNull() || isDone) {
                return;
            }
            const int setUps = int(m_transfer.setUpFrames.size());
            const qint16 expected
                = m_step < setUps ? m_transfer.setUpAnswerTypes.value(m_step, -1) : m_transfer.answerType;
            // A frame of another type is dropped without advancing m_step, so whatever else the
            // server sends in between is not mistaken for the awaited answer.
            if (expected != -1 && typeOf(frame.data()) != expected) {
                continue;
            }
            // Set-up answers are judged by their type alone. From m_step == setUps on, isSuccess
            // decides, and a single refusal ends the whole transfer.
            if (m_step >= setUps && !m_transfer.isSuccess(frame.data())) {
                finish(false);
                return;
            }
            ++m_step;
            sendNext();
        }
    }

    void finish(bool isSuccess)
    {
        // The first outcome stands; later calls change nothing.
        if (isDone) {
            return;
        }
        // Stored before isDone, because the main thread reads it as soon as it sees isDone set. In
        // the reverse order a failed transfer could be taken for a good one.
        isFailed = !isSuccess;
        // Cuts the signals to this object before abort(), which emits disconnected. Otherwise
        // finish(false) would run again from inside this call, while isDone is still false, and
        // mark a successful transfer as failed.
        m_socket->disconnect(this);
        m_socket->abort();
        isDone = true;
        // Wakes the main thread, which waits in its event loop rather than spinning, so that
        // its CPU time is the serving alone.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    }

    const quint16 m_port;
    const Transfer m_transfer;
    QSslSocket* m_socket = nullptr;
    QByteArray m_buffer;
    // The number of answers accepted so far, and at the same time the position of the frame in
    // flight, counted through the set-up frames first and the request frames after them.
    int m_step = 0;
};

// Runs the transfer while the main thread serves; the wall time and the main thread's CPU time
// are taken around it.
Figures runTransfer(benchmark::State& state, quint16 port, const Transfer& transfer)
{
    QThread thread;
    thread.start();
    // Created without a parent, since an object with a parent cannot be moved to another thread.
    auto* client = new TransferClient(port, transfer);
    client->moveToThread(&thread);
    // The clock starts before the client connects, so the TCP connection, the TLS handshake and
    // the set-up frames are part of the measured time. Building the frames is not: the caller did
    // that before.
    const ThreadCpuShare mainThread;
    QMetaObject::invokeMethod(client, [client] { client->start(); });
    // The client sets isDone before it posts its wake-up event. If the flag changes between this
    // check and the wait, the event is already queued or about to come, so the wait still ends.
    while (!client->isDone) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // Both times are read before the client is deleted and the thread stopped, which keeps the
    // tear-down out of the figures.
    const double seconds = mainThread.wallSeconds();
    const double cpuSeconds = mainThread.cpuSeconds();
    state.SetIterationTime(seconds);
    if (client->isFailed) {
        state.SkipWithError("the transfer failed");
    }
    // The client owns a socket living on that thread, so it is deleted there. The blocking call
    // must come before quit(): once the thread's event loop has ended, nothing would run the
    // deletion and the main thread would wait forever.
    QMetaObject::invokeMethod(
        client, [client] { delete client; }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    // Megabytes are millions of bytes: the file is 268.4 MB, so a transfer of 2 s gives 134.2
    // MB/s, and 0.5 s of CPU time in it gives a share of 0.25.
    return { double(kFileSize) / 1e6 / seconds, cpuSeconds / seconds };
}

// The byte count covers all iterations, while the figures handed in are those of the last one, as
// the callers overwrite them in each iteration.
void report(benchmark::State& state, const std::string& name, const Figures& figures)
{
    state.SetBytesProcessed(state.iterations() * kFileSize);
    state.counters["main_thread_cpu_share"] = figures.mainThreadCpuShare;
    g_figures[name] = figures;
}

// The order of the members matters. The server holds a plain pointer to the engine, and both work
// with files below dir. Members are destroyed in reverse order, so the server goes first, then the
// engine, then the directory.
struct World {
    QTemporaryDir dir;
    std::unique_ptr<engine_impl::EngineImpl> engine;
    std::unique_ptr<PelgarServer> server;
    qint64 textMessageId = 0;
    QByteArray checksum;
};
// Points to a local of main(), set before the benchmarks run; they and their helpers reach the
// server and the engine through it.
World* g_world = nullptr;

AttachmentEngine* attachments()
{
    return g_world->engine->attachmentEngine();
}

// A new attachment of the user's message, uploading, with the file's checksum.
qint64 uploadingAttachment()
{
    // Done in two steps: the record is created first, then replaced by one that differs only in
    // state and checksum. updateAttachment() is given a complete Attachment, so every other field
    // is carried over from the created one.
    const Attachment created
        = attachments()->createAttachmentForTextMessage(g_world->textMessageId, QStringLiteral("bench.bin"), kFileSize);
    attachments()->updateAttachment(Attachment(created.attachmentId(), created.textMessageId(), created.roomId(),
        AttachmentState::UploadFromClientToServerInProgress, created.fileName(), created.fileSize(), g_world->checksum,
        created.properties(), created.createdUtcMillis(), created.lastModifiedUtcMillis()));
    return created.attachmentId();
}

// These take request ids 1 and 2; requestFrames() continues at 3, so the ids stay distinct within
// one connection. Their order must match setUpAnswerTypes in serverTransfer().
QList<QByteArray> setUpFrames(quint16 port)
{
    return { framed(HandshakeRequest(1, 21, HostPort(QStringLiteral("127.0.0.1"), port), FlatSet<qint16>())),
        framed(LoginRequest(2, kUserName, kPassword, ClientType::Windows, {}, false)) };
}

// The request frames of a whole file: its chunks, or the requests for its ranges.
QList<QByteArray> requestFrames(qint64 attachmentId, bool isUpload)
{
    // For an upload the list holds the content of the whole file, about 256 MiB, because each
    // frame contains its own chunk.
    QList<QByteArray> frames;
    for (int index = 0; index < kChunks; ++index) {
        frames.append(
            isUpload ? appendFrame(3 + index, attachmentId, index) : downloadFrame(3 + index, attachmentId, index));
    }
    return frames;
}

Transfer serverTransfer(quint16 port, qint64 attachmentId, bool isUpload)
{
    Transfer transfer;
    transfer.setUpFrames = setUpFrames(port);
    // The types awaited after the handshake and after the login, in the order of setUpFrames().
    // Only when the second has come does the first request go out.
    transfer.setUpAnswerTypes = { 2, 8 };
    transfer.frames = requestFrames(attachmentId, isUpload);
    if (isUpload) {
        // The client compares the type before it calls isSuccess. That makes the static_cast below
        // valid, as the payload is then known to be this kind of message.
        transfer.answerType = AppendAttachmentChunkResponse::kType;
        transfer.isSuccess = [](const QByteArray& payload) {
            const std::unique_ptr<NetworkMessage> answer(NetworkMessage::createFromByteArray(payload));
            return answer
                && static_cast<const AppendAttachmentChunkResponse&>(*answer).appendAttachmentChunkError()
                == AppendAttachmentChunkError::Ok;
        };
    } else {
        transfer.answerType = AttachmentChunkResponse::kType;
        transfer.isSuccess = [](const QByteArray& payload) {
            const std::unique_ptr<NetworkMessage> answer(NetworkMessage::createFromByteArray(payload));
            if (!answer) {
                return false;
            }
            // The range is compared byte for byte with the generated file, on the client's thread.
            // The answer's offset leads back to the chunk: 2,048,000 / 1,024,000 is index 2.
            const auto& chunk = static_cast<const AttachmentChunkResponse&>(*answer);
            return !chunk.error().isError() && chunk.data() == chunkAt(int(chunk.offset() / kChunkSize));
        };
    }
    return transfer;
}

void BM_ServerUpload(benchmark::State& state)
{
    const quint16 port = g_world->server->listenHostPort().port();
    Figures figures;
    for (auto _ : state) {
        // Each iteration needs a new attachment, as the previous one has been uploaded in full and
        // deleted. Its id is inside every frame, so the frames are made anew as well, before
        // runTransfer() starts its clock.
        const qint64 attachmentId = uploadingAttachment();
        const Transfer transfer = serverTransfer(port, attachmentId, true);
        figures = runTransfer(state, port, transfer);
        // The verification of the last chunk, then the file goes: neither is timed.
        while (attachments()->attachmentByAttachmentId(attachmentId).attachmentState()
            == AttachmentState::ChecksumVerificationOnServerSideInProgress) {
            // The main thread goes on handling events while it waits, for at most about 5 ms
            // between two looks at the state.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // Leaving the verification state is not enough: only this state shows that the upload was
        // accepted.
        if (attachments()->attachmentByAttachmentId(attachmentId).attachmentState()
            != AttachmentState::ReadyForDownloadFromServerToClient) {
            state.SkipWithError("the upload was not verified");
        }
        // The events are handled once more so that work queued by the deletion can run before the
        // next iteration is timed.
        attachments()->deleteAttachment(attachmentId);
        QCoreApplication::processEvents();
    }
    report(state, "server_upload", figures);
}

void BM_ServerDownload(benchmark::State& state)
{
    // The download needs no upload first: the file is put directly where the server's file store
    // looks for it, and the attachment's state is then set by hand. One attachment and one set of
    // frames serve all iterations, since reading changes neither.
    const quint16 port = g_world->server->listenHostPort().port();
    const qint64 attachmentId = uploadingAttachment();
    AttachmentFileStorage* store = AttachmentFileStorage::instance(g_world->server.get());
    QFile file(store->attachmentFilePathName(attachmentId));
    // The store's directory for this attachment may not exist yet, and opening a file for writing
    // does not create directories.
    if (!QDir().mkpath(QFileInfo(file).absolutePath()) || !file.open(QIODevice::WriteOnly)) {
        state.SkipWithError("cannot write the file");
        return;
    }
    for (int i = 0; i < kChunks; ++i) {
        file.write(chunkAt(i));
    }
    // Closing writes out what QFile still buffers, so the file is complete before the attachment
    // is declared ready on the next line.
    file.close();
    attachments()->setAttachmentState(attachmentId, AttachmentState::ReadyForDownloadFromServerToClient);
    const Transfer transfer = serverTransfer(port, attachmentId, false);
    Figures figures;
    for (auto _ : state) {
        figures = runTransfer(state, port, transfer);
    }
    attachments()->deleteAttachment(attachmentId);
    QCoreApplication::processEvents();
    report(state, "server_download", figures);
}

// Baseline: a bare Qt TLS server on the main thread with the server's certificate. Uploaded
// payloads are appended to its file; a download request is answered with the range.
void BM_BareTransfer(benchmark::State& state)
{
    // The argument comes from the registration at the end: 1 measures uploads, 0 downloads.
    const bool isUpload = state.range(0) != 0;
    const SslCertificateAndKey certificate = g_world->server->sslCertificateManager()->sslCertificate();
    // Port 0 lets the system pick a free one; serverPort() tells it below.
    TcpListener listener(HostPort(QStringLiteral("127.0.0.1"), 0), certificate.certificate(), certificate.key());
    const QString path = g_world->dir.filePath(QStringLiteral("bare.bin"));
    // A fixed answer with 16 bytes of payload. Its type bytes mean nothing to the client, which
    // accepts any frame here because answerType stays -1.
    const QByteArray answer = DataFrame(QByteArray(16, 'a')).toByteArray();
    QFile file(path);
    QObject::connect(&listener, &TcpListener::newConnection, &listener, [&](QTcpSocket* socket) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Each connection has its own buffer for incomplete frames. The readyRead handler holds
        // the shared pointer, so the buffer lives as long as that connection between signal and
        // handler.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket, buffer] {
            buffer->append(socket->readAll());
            for (DataFrame frame = DataFrame::readFrom(buffer.get(), 8 * 1024 * 1024); !frame.isNull();
                 frame = DataFrame::readFrom(buffer.get(), 8 * 1024 * 1024)) {
                if (isUpload) {
                    // Writes the payload as it came, the message's other fields included, without
                    // parsing it. The file is therefore somewhat larger than the uploaded one, and
                    // the baseline pays for no message handling.
                    file.write(frame.data());
                    file.flush();
                    socket->write(answer);
                    continue;
                }
                // A download request is parsed only for its offset; the attachment id in it is
                // ignored.
                const std::unique_ptr<NetworkMessage> request(NetworkMessage::createFromByteArray(frame.data()));
                const qint64 offset
                    = request ? static_cast<const AttachmentChunkRequest&>(*request).dataChunkOffset() : 0;
                file.seek(offset);
                // read() returns what is left when fewer than kChunkSize bytes remain, so the last
                // range comes out as 147,456 bytes without special handling.
                socket->write(DataFrame(file.read(kChunkSize)).toByteArray());
            }
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    });
    Transfer transfer;
    // There are no set-up frames, as the bare server knows no login, so the first request goes out
    // as soon as the connection is encrypted. The attachment id 1 only fills the field.
    transfer.frames = requestFrames(1, isUpload);
    transfer.isSuccess = [](const QByteArray&) { return true; };
    if (!isUpload) {
        // For downloads the file must exist before the first iteration; uploads create it
        // themselves.
        QFile written(path);
        written.open(QIODevice::WriteOnly);
        for (int i = 0; i < kChunks; ++i) {
            written.write(chunkAt(i));
        }
    }
    Figures figures;
    for (auto _ : state) {
        // Opened anew for each iteration. For uploads, truncating makes each one start from an
        // empty file, and without QFile's buffer each write goes straight to the system.
        if (!file.open(
                isUpload ? QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered : QIODevice::ReadOnly)) {
            state.SkipWithError("cannot open the file");
            return;
        }
        figures = runTransfer(state, quint16(listener.serverPort()), transfer);
        file.close();
    }
    QFile::remove(path);
    report(state, isUpload ? "bare_upload" : "bare_download", figures);
}

constexpr int kCrowdUploaders = 100;
constexpr int kCrowdPosters = 2;
constexpr qint64 kCrowdFileSize = 20000000;
// 20,000,000 / 1,024,000 is about 19.5, so each uploader sends 20 chunks, the last one of 544,000
// bytes.
constexpr int kCrowdChunks = int((kCrowdFileSize + kChunkSize - 1) / kChunkSize);
constexpr int kCrowdChunksInFlight = 2;
constexpr int kPostIntervalMs = 200;
// The users get the ids 100 to 201. An uploader's id is also the id of its room, 100 to 199, which
// keeps clear of room 1 of the single transfers and of the posters' room 1000. Raising the number
// of users much further would run into the latter.
constexpr qint64 kCrowdFirstUserId = 100;
constexpr qint64 kPostersRoomId = 1000;

// One crowd run's result. The peak is the growth in megabytes over the resident memory just before
// the uploads began.
struct CrowdFigures {
    double seconds = 0;
    double longestStallMs = 0;
    double slowestPostMs = 0;
    double peakMegabytes = 0;
    int posts = 0;
};
// Filled by BM_CrowdUpload under "server" and "plain"; the crowd's part of the printed comparison
// needs both.
std::map<std::string, CrowdFigures> g_crowdFigures;

QByteArray crowdChunkAt(int index)
{
    const qint64 offset = qint64(index) * kChunkSize;
    return chunkPattern().left(int(qMin<qint64>(kChunkSize, kCrowdFileSize - offset)));
}

QString crowdUserName(int index)
{
    return QStringLiteral("crowd-%1").arg(index);
}

// Users 0 .. kCrowdUploaders - 1 upload, each into a message of a room of its own; the others post
// into a room of theirs. Made once.
struct Crowd {
    QByteArray checksum;
    QList<qint64> textMessageIds;
};
Crowd* g_crowd = nullptr;

void makeCrowd()
{
    static Crowd crowd;
    // The benchmark runs twice in one process, against the server and against the plain thread,
    // and the users and rooms must not be created a second time in the same database.
    if (g_crowd != nullptr) {
        return;
    }
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (int i = 0; i < kCrowdChunks; ++i) {
        hash.addData(crowdChunkAt(i));
    }
    crowd.checksum = hash.result();
    Engine* engine = g_world->engine.get();
    // Computed once and shared by all 102 users, who have the same password.
    const QString passwordHash = User::passwordHashFromPassword(kPassword);
    UserToRoomRelationSet posters;
    for (int i = 0; i < kCrowdUploaders + kCrowdPosters; ++i) {
        const qint64 userId = kCrowdFirstUserId + i;
        engine->userEngine()->createUser(
            User(userId, crowdUserName(i), passwordHash, UserStatus::Active, false, UserProperties(), 1000, 1000));
        // The posters come last in the loop and only collect their memberships here; their common
        // room is created after the loop, when both are known.
        if (i >= kCrowdUploaders) {
            posters.insert(UserToRoomRelation(userId, kPostersRoomId, UserToRoomRelationProperties()));
            continue;
        }
        UserToRoomRelationSet own;
        own.insert(UserToRoomRelation(userId, userId, UserToRoomRelationProperties()));
        engine->roomEngine()->createRoom(
            Room(userId, RoomType::Public, crowdUserName(i), RoomProperties(), 1000, 1000), own);
        const qint64 textMessageId = engine->textMessageEngine()->nextTextMessageId();
        engine->textMessageEngine()->createTextMessage(TextMessage(textMessageId, userId, userId, 0,
            TextMessageType::Regular, TextMarkupType::TextPlain, QString(), TextMessageProperties(), 1000, 1000));
        // Appended in the order of the uploaders, so entry i belongs to user crowd-i.
        // BM_CrowdUpload relies on that.
        crowd.textMessageIds.append(textMessageId);
    }
    engine->roomEngine()->createRoom(
        Room(kPostersRoomId, RoomType::Public, QStringLiteral("posters"), RoomProperties(), 1000, 1000), posters);
    g_crowd = &crowd;
}

// Uploaders or posters on a client thread: each logs in; once all have, go() starts the uploads
// or the posts, and the posts go on until stop().
class CrowdClient : public QObject {
public:
    // One class plays both roles: with attachment ids and no posters it uploads, with an empty
    // list and a number of posters it posts.
    CrowdClient(quint16 port, const QList<qint64>& attachmentIds, int posters)
        : m_port(port)
        , m_attachmentIds(attachmentIds)
        , m_posters(posters)
    {
    }

    void connectAll()
    {
        const int uploaders = int(m_attachmentIds.size());
        for (int i = 0; i < uploaders + m_posters; ++i) {
            const bool isPoster = i >= uploaders;
            auto* peer = new Peer { new QSslSocket(this), {}, 0, isPoster, isPoster ? 0 : m_attachmentIds.at(i), 0, 0 };
            // Leads from the position in this client to the index behind the user's name. In the
            // posting client, which has no uploaders, the positions 0 and 1 become crowd-100 and
            // crowd-101.
            const int userIndex = isPoster ? kCrowdUploaders + (i - uploaders) : i;
            // The peers are held by pointer because the handlers below keep the address of their
            // peer, which must not change while the vector grows.
            m_peers.emplace_back(peer);
            QSslSocket* socket = peer->socket;
            socket->setPeerVerifyMode(QSslSocket::VerifyNone);
            connect(socket, &QSslSocket::connected, this,
                [socket] { socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
            connect(socket, &QSslSocket::encrypted, this, [this, socket, userIndex] {
                // Unlike TransferClient, this writes the handshake and the login back to back,
                // without waiting for the first answer.
                socket->write(
                    framed(HandshakeRequest(1, 21, HostPort(QStringLiteral("127.0.0.1"), m_port), FlatSet<qint16>())));
                socket->write(
                    framed(LoginRequest(2, crowdUserName(userIndex), kPassword, ClientType::Windows, {}, false)));
            });
            connect(socket, &QSslSocket::readyRead, this, [this, peer] { onReadyRead(peer); });
            // stop() cuts the signals before it closes the sockets, so a disconnect seen here was
            // not asked for and counts as failure.
            connect(socket, &QSslSocket::disconnected, this, [this] { fail(); });
            socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
        }
    }

    void go()
    {
        for (const auto& peer : m_peers) {
            // Each uploader starts with two chunks. From then on every accepted answer sends one
            // more, which keeps two unanswered until the chunks run out.
            for (int i = 0; !peer->isPoster && i < kCrowdChunksInFlight; ++i) {
                sendChunk(peer.get());
            }
        }
        if (m_posters == 0) {
            return;
        }
        m_postTimer = new QTimer(this);
        m_postTimer->setTimerType(Qt::PreciseTimer);
        connect(m_postTimer, &QTimer::timeout, this, &CrowdClient::post);
        m_postTimer->start(kPostIntervalMs);
        // Posts once right away, as the timer fires for the first time only after 200 ms.
        post();
    }

    void stop()
    {
        // An uploading client has no timer; deleting a null pointer does nothing.
        delete m_postTimer;
        m_postTimer = nullptr;
        for (const auto& peer : m_peers) {
            // The signals are cut first, since abort() emits disconnected, which would otherwise
            // end in fail().
            peer->socket->disconnect(this);
            peer->socket->abort();
        }
        m_isStopped = true;
    }

    // These three are written on the client's thread and polled by the main thread while it
    // serves, hence atomic.
    std::atomic<int> loggedIn { 0 };
    std::atomic<bool> isUploaded { false };
    std::atomic<bool> isFailed { false };
    // Read once stopped.
    double slowestPostMs = 0;
    int answeredPosts = 0;

private:
    // One connection. step is 0 until the login's answer has come and 1 afterwards. nextChunk
    // minus answeredChunks is the number of chunks in flight.
    struct Peer {
        QSslSocket* socket;
        QByteArray buffer;
        int step;
        bool isPoster;
        qint64 attachmentId;
        int nextChunk;
        int answeredChunks;
    };

    void sendChunk(Peer* peer)
    {
        // After the 20th chunk nothing is left to send, and the last answers only count up
        // answeredChunks.
        if (peer->nextChunk == kCrowdChunks) {
            return;
        }
        ArgList args;
        args.appendInt32(3 + peer->nextChunk);
        args.appendInt64(peer->attachmentId);
        args.appendInt64(qint64(peer->nextChunk) * kChunkSize);
        // The frame is made when it is due. Made ahead as in Transfer, the frames of 100 uploaders
        // would hold 2 GB in the very process whose peak memory is measured.
        args.appendByteArray(crowdChunkAt(peer->nextChunk));
        peer->socket->write(framed(AppendAttachmentChunkRequest::fromArgs(args)));
        ++peer->nextChunk;
    }

    void post()
    {
        for (const auto& peer : m_peers) {
            if (peer->isPoster) {
                // Both posters share one counter and one map, so each post has an id of its own
                // and its answer can be matched whichever connection it arrives on. The time is
                // taken before the frame is built and written.
                const qint32 requestId = m_nextPostId++;
                m_postsSent.insert({ requestId, std::chrono::steady_clock::now() });
                peer->socket->write(framed(CreateTextMessageRequest(requestId, kPostersRoomId, 0,
                    TextMessageType::Regular, TextMarkupType::TextPlain, QStringLiteral("post %1").arg(requestId),
                    TextMessageProperties().toByteArray())));
            }
        }
    }

    void onReadyRead(Peer* peer)
    {
        peer->buffer.append(peer->socket->readAll());
        for (DataFrame frame = DataFrame::readFrom(&peer->buffer, 8 * 1024 * 1024); !frame.isNull() && !m_isStopped;
             frame = DataFrame::readFrom(&peer->buffer, 8 * 1024 * 1024)) {
            const qint16 type = typeOf(frame.data());
            // The step check counts each peer's login only once, even if another frame of this
            // type follows. The main thread waits for the total.
            if (type == 8 && peer->step == 0) {
                peer->step = 1;
                ++loggedIn;
                wakeMainThread();
            } else if (type == AppendAttachmentChunkResponse::kType) {
                const std::unique_ptr<NetworkMessage> answer(NetworkMessage::createFromByteArray(frame.data()));
                if (!answer
                    || static_cast<const AppendAttachmentChunkResponse&>(*answer).appendAttachmentChunkError()
                        != AppendAttachmentChunkError::Ok) {
                    fail();
                    return;
                }
                ++peer->answeredChunks;
                sendChunk(peer);
                // The order of the operands matters: m_uploadedPeers is raised only when this peer
                // has just received its 20th answer, which happens once per peer. The last peer to
                // get there completes the upload.
                if (peer->answeredChunks == kCrowdChunks && ++m_uploadedPeers == int(m_attachmentIds.size())) {
                    isUploaded = true;
                    wakeMainThread();
                }
            } else if (type == CreateTextMessageResponse::kType) {
                const std::unique_ptr<NetworkMessage> answer(NetworkMessage::createFromByteArray(frame.data()));
                const auto sent
                    = answer ? m_postsSent.find(static_cast<const Response&>(*answer).requestId()) : m_postsSent.end();
                // An unreadable answer or an unknown request id is passed over. A post still
                // unanswered at stop() enters neither the slowest time nor the count.
                if (sent != m_postsSent.end()) {
                    slowestPostMs = std::max(slowestPostMs,
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent->second)
                            .count());
                    m_postsSent.erase(sent);
                    ++answeredPosts;
                }
            }
        }
    }

    // Only raises the flag; serveUntil() sees it on the main thread and gives up waiting.
    void fail()
    {
        isFailed = true;
        wakeMainThread();
    }

    static void wakeMainThread()
    {
        // The empty call is queued to the application object, which lives on the main thread, so
        // its arrival alone makes that thread's event loop return and look at the flags again.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    }

    const quint16 m_port;
    const QList<qint64> m_attachmentIds;
    const int m_posters;
    std::vector<std::unique_ptr<Peer>> m_peers;
    QTimer* m_postTimer = nullptr;
    std::map<qint32, std::chrono::steady_clock::time_point> m_postsSent;
    qint32 m_nextPostId = 1000;
    int m_uploadedPeers = 0;
    bool m_isStopped = false;
};

// The lateness of a 10 ms timer on the main thread: how long it was kept from its events.
class StallWatch {
public:
    StallWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        // Runs on the thread that made the StallWatch, which must be the main thread for the
        // figure to mean anything. The connection ends with m_timer, so the captured pointer does
        // not outlive the object.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const auto now = std::chrono::steady_clock::now();
            // The gap between two timeouts less the 10 ms it should have been: if 60 ms pass
            // between them, the stall is 50 ms.
            m_longestMs = std::max(m_longestMs, std::chrono::duration<double, std::milli>(now - m_last).count() - 10);
            m_last = now;
        });
        m_last = std::chrono::steady_clock::now();
        m_timer.start(10);
    }

    double longestMs() const { return m_longestMs; }

private:
    QTimer m_timer;
    std::chrono::steady_clock::time_point m_last;
    double m_longestMs = 0;
};

// Reads a figure that Linux reports about this process and returns it in bytes, or -1 when the
// file or the line is not there.
qint64 processMemoryFigure(const char* name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name)) {
            // The name is passed with its colon. From "VmRSS:   123456 kB" the name and one
            // separator are skipped, the rest is trimmed, and its first word times 1024 gives
            // 126,418,944 bytes.
            return line.mid(qsizetype(std::strlen(name)) + 1).trimmed().split(' ').first().toLongLong() * 1024;
        }
    }
    return -1;
}

// Until the condition holds, serving on the main thread; false when the client failed.
bool serveUntil(const CrowdClient& client, const std::function<bool()>& condition)
{
    // The conditions are changed by other threads while this loop runs, so they must read atomic
    // values, as the callers' do.
    while (!condition() && !client.isFailed) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return !client.isFailed;
}

void BM_CrowdUpload(benchmark::State& state)
{
    const bool isServer = state.range(0) != 0;
    makeCrowd();
    const quint16 port = g_world->server->listenHostPort().port();
    CrowdFigures figures;
    for (auto _ : state) {
        QList<qint64> attachmentIds;
        // In the plain run no attachments are made, so the uploading client gets an empty list,
        // opens no connections and has no logins to wait for. The posters work the same way in
        // both runs.
        for (int i = 0; isServer && i < kCrowdUploaders; ++i) {
            const Attachment created = attachments()->createAttachmentForTextMessage(
                g_crowd->textMessageIds.at(i), QStringLiteral("crowd.bin"), kCrowdFileSize);
            attachments()->updateAttachment(Attachment(created.attachmentId(), created.textMessageId(),
                created.roomId(), AttachmentState::UploadFromClientToServerInProgress, created.fileName(),
                created.fileSize(), g_crowd->checksum, created.properties(), created.createdUtcMillis(),
                created.lastModifiedUtcMillis()));
            attachmentIds.append(created.attachmentId());
        }
        // The posters on a thread of their own: the uploads' encryption does not delay their posts.
        QThread uploaderThread;
        QThread posterThread;
        uploaderThread.start();
        posterThread.start();
        auto* client = new CrowdClient(port, attachmentIds, 0);
        auto* posters = new CrowdClient(port, {}, kCrowdPosters);
        client->moveToThread(&uploaderThread);
        posters->moveToThread(&posterThread);
        QMetaObject::invokeMethod(client, [client] { client->connectAll(); });
        QMetaObject::invokeMethod(posters, [posters] { posters->connectAll(); });
        const int uploaders = int(attachmentIds.size());
        // Waiting for every login here keeps connecting and logging in out of the time, the stalls
        // and the memory peak.
        if (!serveUntil(*client, [&] { return client->loggedIn == uploaders && posters->loggedIn == kCrowdPosters; })
            || posters->isFailed) {
            state.SkipWithError("a client could not log in");
            break;
        }
        // The peak from here on: clearing the page flags resets the high-water mark.
        QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
        if (clearRefs.open(QIODevice::WriteOnly)) {
            clearRefs.write("5");
            clearRefs.close();
        }
        // Taken after the logins, so the memory held by the open connections is not counted as
        // growth.
        const qint64 residentBefore = processMemoryFigure("VmRSS:");
        std::atomic<bool> isWritten { false };
        std::thread writer;
        const auto started = std::chrono::steady_clock::now();
        {
            // The inner scope ends the watch before the clean-up below, whose blocking calls would
            // otherwise count as stalls.
            const StallWatch stalls;
            QMetaObject::invokeMethod(client, [client] { client->go(); });
            QMetaObject::invokeMethod(posters, [posters] { posters->go(); });
            if (!isServer) {
                // Writes the same 2,000,000,000 bytes, one file after another. The thread refers
                // to isWritten in this function, so it must be joined before that variable goes
                // away.
                writer = std::thread([&isWritten] {
                    for (int i = 0; i < kCrowdUploaders; ++i) {
                        QFile file(g_world->dir.filePath(QStringLiteral("plain-%1.bin").arg(i)));
                        file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
                        for (int chunk = 0; chunk < kCrowdChunks; ++chunk) {
                            file.write(crowdChunkAt(chunk));
                        }
                    }
                    isWritten = true;
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
                });
            }
            const bool isDone
                = serveUntil(*client, [&] { return isServer ? client->isUploaded.load() : isWritten.load(); });
            figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            figures.longestStallMs = stalls.longestMs();
            if (!isDone) {
                state.SkipWithError("an upload failed");
            }
        }
        // Only the plain run has a thread here. Destroying a std::thread that is still joinable
        // would terminate the program.
        if (writer.joinable()) {
            writer.join();
        }
        figures.peakMegabytes = double(processMemoryFigure("VmHWM:") - residentBefore) / 1e6;
        // The posters' results are plain variables. The blocking stop on their own thread makes
        // sure that nothing writes them any more when they are read below, and for that reason the
        // deletion comes in a separate loop afterwards.
        for (CrowdClient* each : { client, posters }) {
            QMetaObject::invokeMethod(
                each, [each] { each->stop(); }, Qt::BlockingQueuedConnection);
        }
        figures.slowestPostMs = posters->slowestPostMs;
        figures.posts = posters->answeredPosts;
        for (CrowdClient* each : { client, posters }) {
            // Deleted on their own threads, where their sockets and timers live, and before quit()
            // ends the event loops that run these calls.
            QMetaObject::invokeMethod(
                each, [each] { delete each; }, Qt::BlockingQueuedConnection);
        }
        for (QThread* thread : { &uploaderThread, &posterThread }) {
            thread->quit();
            thread->wait();
        }
        state.SetIterationTime(figures.seconds);
        // The verifications, then the files go.
        for (const qint64 attachmentId : attachmentIds) {
            // The main thread keeps serving until each checksum has been verified. The iteration's
            // time is already set, so this wait does not enter it.
            while (attachments()->attachmentByAttachmentId(attachmentId).attachmentState()
                == AttachmentState::ChecksumVerificationOnServerSideInProgress) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            if (attachments()->attachmentByAttachmentId(attachmentId).attachmentState()
                != AttachmentState::ReadyForDownloadFromServerToClient) {
                state.SkipWithError("an upload was not verified");
            }
            attachments()->deleteAttachment(attachmentId);
        }
        for (int i = 0; !isServer && i < kCrowdUploaders; ++i) {
            QFile::remove(g_world->dir.filePath(QStringLiteral("plain-%1.bin").arg(i)));
        }
        QCoreApplication::processEvents();
    }
    state.counters["longest_stall_ms"] = figures.longestStallMs;
    state.counters["slowest_post_ms"] = figures.slowestPostMs;
    state.counters["peak_mb"] = figures.peakMegabytes;
    g_crowdFigures[isServer ? "server" : "plain"] = figures;
}

void printComparison()
{
    // A benchmark left out by a filter has no entry; zeros take its place, and the count() check
    // keeps the lookup from adding one.
    auto figure = [](const char* name) { return g_figures.count(name) ? g_figures[name] : Figures(); };
    std::printf("\n256 MiB in %d-byte chunks over TLS, ours vs bare:\n", kChunkSize);
    for (const auto& [ours, bare] :
        { std::pair { "server_upload", "bare_upload" }, std::pair { "server_download", "bare_download" } }) {
        std::printf("%-16s %8.1f vs %8.1f MB/s  ratio %5.2f   main-thread CPU share %5.1f%% vs %5.1f%%\n", ours,
            figure(ours).megabytesPerSecond, figure(bare).megabytesPerSecond,
            figure(ours).megabytesPerSecond / figure(bare).megabytesPerSecond, 100.0 * figure(ours).mainThreadCpuShare,
            100.0 * figure(bare).mainThreadCpuShare);
    }
    // Printed only when both crowd runs took place, as each figure is shown beside its
    // counterpart.
    if (g_crowdFigures.count("server") != 0 && g_crowdFigures.count("plain") != 0) {
        const CrowdFigures& ours = g_crowdFigures["server"];
        const CrowdFigures& plain = g_crowdFigures["plain"];
        std::printf("\n%d uploaders of %lld bytes beside %d posters, ours vs a plain thread writing the bytes:\n"
                    "time %6.2f vs %6.2f s  ratio %5.2f\nlongest main-thread stall %7.1f vs %7.1f ms\n"
                    "slowest post %7.1f vs %7.1f ms (%d vs %d posts)\npeak memory +%6.1f vs +%6.1f MB\n",
            kCrowdUploaders, static_cast<long long>(kCrowdFileSize), kCrowdPosters, ours.seconds, plain.seconds,
            ours.seconds / plain.seconds, ours.longestStallMs, plain.longestStallMs, ours.slowestPostMs,
            plain.slowestPostMs, ours.posts, plain.posts, ours.peakMegabytes, plain.peakMegabytes);
    }
}

} // namespace

// With manual time the library uses the seconds given to SetIterationTime(), so preparing,
// verifying and deleting inside the loop do not count. The fixed number of iterations keeps it
// from repeating these long transfers until its own time limit is met.
BENCHMARK(BM_ServerUpload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareTransfer)->ArgName("upload")->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ServerDownload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareTransfer)->ArgName("upload")->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
// The server's run comes first and the plain one second; each is a single iteration, so the
// crowd's figures come from one run.
BENCHMARK(BM_CrowdUpload)->ArgName("server")->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CrowdUpload)->ArgName("server")->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    // The server logs every request; the figures are what matters here.
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false;*.warning=false");
    QCoreApplication app(argc, argv);
    // Takes the benchmark library's own options, such as filters, out of the arguments.
    benchmark::Initialize(&argc, argv);
    World world;
    g_world = &world;
    world.checksum = fileChecksum();
    auto* storage = new StorageImpl(world.dir.filePath(QStringLiteral("bench.db")), nullptr);
    world.engine = std::make_unique<engine_impl::EngineImpl>(createStorageCache(storage, nullptr), nullptr);
    world.engine->serverPropertyEngine()->setPushNotificationOptions(PushNotificationOptions(false));
    world.engine->userEngine()->createUser(User(kUserId, kUserName, User::passwordHashFromPassword(kPassword),
        UserStatus::Active, false, UserProperties(), 1000, 1000));
    // Makes the user a member of the room that holds the message whose attachments it will
    // transfer.
    UserToRoomRelationSet members;
    members.insert(UserToRoomRelation(kUserId, kRoomId, UserToRoomRelationProperties()));
    world.engine->roomEngine()->createRoom(
        Room(kRoomId, RoomType::Public, QStringLiteral("bench"), RoomProperties(), 1000, 1000), members);
    // The attachments of the single transfers are all created for this one message, so it has to
    // exist before the benchmarks run.
    world.textMessageId = world.engine->textMessageEngine()->nextTextMessageId();
    world.engine->textMessageEngine()->createTextMessage(TextMessage(world.textMessageId, kUserId, kRoomId, 0,
        TextMessageType::Regular, TextMarkupType::TextPlain, QString(), TextMessageProperties(), 1000, 1000));
    // The default certificate: the self-signed one the server makes for itself.
    world.server = std::make_unique<PelgarServer>(PelgarServerConfig(HostPort(QStringLiteral("127.0.0.1"), 0), false,
                                                      world.dir.filePath(QStringLiteral("attachments")), 1800, 604800),
        world.engine.get(), nullptr);
    new NetworkMessageProcessor(world.server.get(), world.server.get());
    // Listening starts only after the message processor is in place, so that no connection arrives
    // before there is something to handle its messages. The port was given as 0; the benchmarks
    // ask listenHostPort() for the real one.
    world.server->restartTcpUdpListeners();
    QCoreApplication::processEvents();
    benchmark::RunSpecifiedBenchmarks();
    printComparison();
    // The server uses the engine through a plain pointer, so it goes first. Both go while the
    // application object and the temporary directory still exist.
    world.server.reset();
    world.engine.reset();
    benchmark::Shutdown();
    return 0;
}
