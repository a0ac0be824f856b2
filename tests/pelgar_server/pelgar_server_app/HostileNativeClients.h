#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class QThread;

// Hostile clients of the framed protocol, written from its byte forms (the raw client's frames and
// items): crowds of TLS connections on threads of their own that log in as plain users and then
// flood, send garbage, pipeline requests without reading or send frames of the largest size; and a
// storm of bare TCP connects closed at once.
namespace hostile_native {

constexpr quint16 kPingResponse = 4;
constexpr quint16 kAppendAttachmentChunkRequest = 39;
constexpr quint16 kAppendAttachmentChunkResponse = 40;
constexpr quint16 kServerErrorEvent = 70;
constexpr quint16 kUsersToRoomsChartRequest = 92;
constexpr quint16 kLatestTextMessagesInRoomRequest = 167;
// No message has this type.
constexpr quint16 kUnknownType = 30000;
// The largest payload a frame may carry, and the chunk of an AppendAttachmentChunk frame of that
// size: the payload's type, request id, attachment id, offset and the chunk's own length item.
constexpr qint32 kLargestPayload = 8 * 1024 * 1024;
constexpr qint32 kLargestChunk = kLargestPayload - 2 - 5 - 9 - 9 - 5;

enum class Kind {
    // PingRequest frames, as fast as the server takes them.
    PingFlood,
    // Frames of a type no message has.
    UnknownTypeFrames,
    // PingRequest frames whose checksum is off by one.
    WrongChecksumFrames,
    // Fifty junk bytes before each PingRequest frame.
    JunkBeforePings,
    // Requests handed over at once: a room's latest messages and the users-to-rooms chart in turn.
    Pipeline,
    // One AppendAttachmentChunk frame of the largest payload.
    LargestChunk,
};

// What every connection of a crowd does once it has logged in.
struct Plan {
    // Cycled through by the connections in their order.
    QList<Kind> kinds { Kind::PingFlood };
    // Connection i logs in as userPrefix + (i / connectionsPerUser).
    QString userPrefix;
    int connectionsPerUser = 20;
    QString password;
    // Read once logged in: everything (-1), nothing (0: a 4 KiB window from the start), or this
    // many bytes a second.
    qint64 readBytesPerSecond = -1;
    // A flood or garbage ends once this many of its bytes have been taken; 0 for no end.
    qint64 quotaBytes = 0;
    // Pipeline: the requests, and the room whose latest messages half of them ask for. Every
    // pingEvery-th request is a PingRequest instead (0: none), whose answer carries the server's clock:
    // what came before reading began tells how far the server had gone through the pipeline.
    int requests = 10000;
    qint64 roomId = 0;
    int latestMessages = 200;
    int pingEvery = 100;
    // LargestChunk: the attachment the chunk is for, its bytes (kLargestChunk of them), and the pace
    // it is sent at (0: as fast as taken).
    qint64 attachmentId = 0;
    QByteArray chunk;
    qint64 sendBytesPerSecond = 0;
};

// What one connection has done so far, read from any thread.
struct Progress {
    std::atomic<bool> isIn { false };
    std::atomic<bool> hasFailedLogin { false };
    std::atomic<bool> isGone { false };
    std::atomic<bool> isClosedByServer { false };
    std::atomic<bool> isFinished { false };
    // Bytes of its kind the socket has taken (handed to the kernel), and what still waits here.
    std::atomic<qint64> taken { 0 };
    std::atomic<qint64> unsent { 0 };
    std::atomic<qint64> bytesRead { 0 };
    std::atomic<qint64> framesRead { 0 };
    std::atomic<qint64> pingAnswers { 0 };
    // Of a pipeline, once reading began (Crowd::readEverything): the ping answers stamped before
    // and after it by the server's clock, and the requests up to the furthest ping answered before.
    std::atomic<qint64> pingAnswersBeforeReading { 0 };
    std::atomic<qint64> pingAnswersAfterReading { 0 };
    std::atomic<qint64> requestsAnsweredBeforeReading { 0 };
    // The first answer to a chunk (its response or the server's refusal event), after the start in
    // ms, and the chunk's result code (-1 for none or a refusal).
    std::atomic<qint64> answeredAfterMs { -1 };
    std::atomic<int> chunkResult { -1 };
    std::atomic<qint64> goneAfterMs { -1 };
};

class Connection;
class Share;
struct Setup;

// Connections of one plan spread over threads of their own; they open and log in at once (a few at
// a time per thread), and do their kind once started.
class Crowd {
public:
    Crowd(quint16 port, const Plan& plan, int connections, int threads = 4);
    ~Crowd();
    Crowd(const Crowd&) = delete;
    Crowd& operator=(const Crowd&) = delete;

    int size() const { return int(m_progress.size()); }
    // Every connection has logged in or failed.
    bool isSettled() const { return loggedIn() + failedLogins() == size(); }
    int loggedIn() const;
    int failedLogins() const;
    // Each connection begins its kind; the clock of the figures starts.
    void start();
    // From now on every connection reads all that comes, counting frames; the ping answers that come
    // are told apart by whether the server stamped them before this call.
    void readEverything();
    // Of pipelines: whether each has read all that was answered before reading began (a ping answer
    // stamped after it has come, or the answers of all its pings) or has gone.
    bool hasReadWhatWaited() const;
    // Each connection sends one PingRequest.
    void ping();
    // Every connection is closed at once (a reset where bytes wait).
    void abort();

    int connected() const;
    int closedByServer() const;
    // Connected, and with bytes of their kind still to hand over.
    int pushing() const;
    qint64 taken() const;
    qint64 unsent() const;
    qint64 bytesRead() const;
    qint64 framesRead() const;
    qint64 pingAnswers() const;
    // When each answered chunk was answered, in ms after the start; ascending.
    QList<double> answeredAfterMs() const;
    // The chunk results of the answered connections.
    QList<int> chunkResults() const;
    const Progress& progress(int index) const { return *m_progress.at(size_t(index)); }
    // Since the start.
    qint64 elapsedMs() const;

private:
    template <typename Command> void command(const Command& toEach);

    std::unique_ptr<Setup> m_setup;
    std::vector<std::unique_ptr<Progress>> m_progress;
    std::vector<QThread*> m_threads;
    std::vector<Share*> m_shares;
};

// Bare TCP connects to the port at a pace, on a thread of its own, each closed at once: every
// second one with a reset (SO_LINGER 0), the others with a FIN.
class ConnectStorm {
public:
    ConnectStorm(quint16 port, int perSecond, int total);
    ~ConnectStorm();
    ConnectStorm(const ConnectStorm&) = delete;
    ConnectStorm& operator=(const ConnectStorm&) = delete;

    // Ends the storm before its total; it has ended once isDone().
    void stop() { m_isStopping = true; }
    bool isDone() const { return m_isDone; }
    // Connects that completed, and those that did not within a second.
    int made() const { return m_made; }
    int failed() const { return m_failed; }

private:
    void run(quint16 port, int perSecond, int total);

    std::atomic<bool> m_isStopping { false };
    std::atomic<bool> m_isDone { false };
    std::atomic<int> m_made { 0 };
    std::atomic<int> m_failed { 0 };
    std::thread m_thread;
};

// A PingRequest frame, and one whose checksum is off by one.
QByteArray pingFrame(qint32 requestId);
QByteArray wrongChecksumPingFrame(qint32 requestId);

} // namespace hostile_native
