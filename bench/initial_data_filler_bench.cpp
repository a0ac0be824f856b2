// The populators of a demonstration data set (10,000 users, about 10,000 private rooms, 1,000
// public rooms, 200,000 text messages, 2,000 attachments), each against a plain loop that
// creates the same entities through the engine on a second database in the same run; and the
// round trip of a native client's probe over TLS, sent every 5 ms from its own thread while the
// populators run, against the same probes on the idle server. Entities per second, the ratio and
// the probe figures ("ping") are printed after the table. The probe is a binding to no session,
// which the main thread refuses at once: a ping would not show the main thread's stalls, as the
// socket worker answers it.
#include "Attachment.h"
#include "AttachmentEngine.h"
#include "AttachmentFileStorage.h"
#include "DataFrame.h"
#include "Engine.h"
#include "FlatSet.h"
#include "HandshakeRequest.h"
#include "HostPort.h"
#include "InitConnectionRequest.h"
#include "MessagePopulators.h"
#include "NetworkMessageProcessor.h"
#include "PelgarServer.h"
#include "PelgarServerConfig.h"
#include "PushNotificationOptions.h"
#include "RoomEngine.h"
#include "RoomPopulators.h"
#include "RoomSet.h"
#include "ServerPropertyEngine.h"
#include "TcpConnection.h"
#include "TestDataFillerContext.h"
#include "TextMessage.h"
#include "TextMessageEngine.h"
#include "User.h"
#include "UserEngine.h"
#include "UserPictureEngine.h"
#include "UserPictureProperties.h"
#include "UserPopulator.h"
#include "UserSet.h"
#include "UserToRoomRelationEngine.h"
#include "UserToRoomRelationSet.h"
#include "engine_impl/EngineImpl.h"
#include "storage_cache/StorageCache.h"
#include "storage_impl/StatementCache.h"
#include "storage_impl/StorageImpl.h"
#include "storage_impl/TransactionAutomator.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMutex>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

using namespace initial_data_filler_impl;

// Runs two servers in one process, one filled by the populators and one by hand-written loops, and
// measures both from the main thread. main writes the source files, builds both servers, starts
// the probing client and hands everything to the benchmark functions through globals, as these
// take no arguments of their own. A step number from 0 to 4 picks the work and the slot in
// g_figures where both sides leave their rates. Steps build on the entities of earlier ones, so
// they must run in ascending order. The main thread has to keep serving events wherever a
// populator, a pending transaction or a probe is awaited.
constexpr int kUsers = 10000;
constexpr int kPrivateRoomsPerUser = 2;
constexpr int kPublicRooms = 1000;
constexpr int kMinMembers = 2;
constexpr int kMaxMembers = 50;
constexpr int kTextMessages = 200000;
constexpr int kAttachments = 2000;
constexpr int kCharacters = 100;
constexpr int kPingIntervalMsec = 5;
constexpr int kIdlePings = 1000;

// The index is the step number: it must agree with the cases in BM_Populator and BM_PlainLoop,
// with DenseRange(0, 4) and with the size of g_figures.
const char* const kSteps[] = { "users", "private_rooms", "public_rooms", "text_messages", "attachments" };

// BM_Populator fills every field but plainPerSecond, which BM_PlainLoop adds to the same slot
// later. A figure left at 0 belongs to a benchmark that did not run, for instance because a filter
// left it out.
struct StepFigures {
    double populatorPerSecond = 0;
    double plainPerSecond = 0;
    double pingP50Ms = 0;
    double pingP99Ms = 0;
    int pings = 0;
};
StepFigures g_figures[5];
double g_idleP50Ms = 0;
double g_idleP99Ms = 0;

// The steady clock does not jump when the system time is set, so a long step cannot come out
// negative or stretched.
double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The value below which the share of the sorted samples lies, in ms.
double percentileMs(QList<qint64> nanos, double share)
{
    // A step may end before a single probe is answered; without this the index below would be -1.
    if (nanos.isEmpty()) {
        return 0;
    }
    // The list was passed by value, so sorting leaves the caller's samples in their order of
    // arrival.
    std::sort(nanos.begin(), nanos.end());
    // With 1,000 samples and a share of 0.99 the index is 990, the 991st smallest. The minimum
    // matters for a share of 1, which would otherwise point one past the end.
    const qsizetype index = std::min(nanos.size() - 1, qsizetype(share * double(nanos.size())));
    return double(nanos.at(index)) / 1e6;
}

// One native client on its own thread: TLS, the protocol handshake, then one probe every few ms
// after the previous answer, each round trip kept.
class Pinger : public QObject {
public:
    explicit Pinger(quint16 port)
        : m_port(port)
    {
    }

    // Must run on the thread the object has been moved to, as the socket made here belongs to the
    // thread that creates it. The handlers stay connected across reconnects, so each new
    // connection sends its handshake again once it is encrypted.
    void start()
    {
        m_socket = new QSslSocket(this);
        m_socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        connect(m_socket, &QSslSocket::encrypted, this, [this] {
            m_socket->write(DataFrame(client_server_protocol::HandshakeRequest(
                                          1, 21, HostPort(QStringLiteral("127.0.0.1"), m_port), FlatSet<qint16>())
                                          .toByteArray(false))
                                .toByteArray());
        });
        connect(m_socket, &QSslSocket::readyRead, this, [this] { onReadyRead(); });
        // The plain loops hold the main thread longer than the server waits for a ping: the
        // server then drops the connection, and the client comes back.
        connect(m_socket, &QSslSocket::disconnected, this, [this] {
            // Part of a frame from the old connection may be left over; in front of the new
            // connection's bytes it would put the frame reader out of step.
            m_buffer.clear();
            m_socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
        });
        m_socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
    }

    // Called from the main thread while the client thread goes on appending. Taking also empties
    // the list, so a caller that ignores the result just discards what was measured before its own
    // start.
    QList<qint64> takeSamples()
    {
        QMutexLocker locker(&m_mutex);
        return std::exchange(m_samples, {});
    }
    // Lets the main thread wait for a number of answers without removing them.
    int sampleCount()
    {
        QMutexLocker locker(&m_mutex);
        return int(m_samples.size());
    }

private:
    // The clock is read before the probe is encoded and written, so both count in the round trip.
    // One send time is kept, so an answer is measured against the latest probe.
    void ping()
    {
        m_sentAt = std::chrono::steady_clock::now();
        m_socket->write(
            DataFrame(client_server_protocol::InitConnectionRequest(++m_requestId, QByteArray()).toByteArray(false))
                .toByteArray());
    }

    // A single readyRead may bring several frames or just part of one. The loop handles frames
    // until a null one says that no whole frame is left, and what remains in m_buffer waits for
    // more bytes.
    void onReadyRead()
    {
        m_buffer.append(m_socket->readAll());
        for (;;) {
            const DataFrame frame = DataFrame::readFrom(&m_buffer, 8 * 1024 * 1024);
            if (frame.isNull()) {
                return;
            }
            const std::unique_ptr<client_server_protocol::NetworkMessage> message(
                client_server_protocol::NetworkMessage::createFromByteArray(frame.data()));
            // A frame that yields no message is skipped, and the frames behind it are still read.
            if (!message) {
                continue;
            }
            // Type 2 sends the first probe of a connection and type 6 closes a round trip; other
            // types are passed over, so they neither add a sample nor start a probe.
            const qint16 type = message->type().value();
            if (type == 2) {
                ping();
            } else if (type == 6) {
                {
                    QMutexLocker locker(&m_mutex);
                    m_samples.append(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now() - m_sentAt)
                                         .count());
                }
                // The pause counts from the answer, not from the last send: after a 20 ms round
                // trip the next probe leaves about 25 ms after the previous one. A stall therefore
                // shows as one long sample, not as a queue of them.
                QTimer::singleShot(kPingIntervalMsec, this, [this] { ping(); });
            }
        }
    }

    const quint16 m_port;
    // A child of this object, so it follows when main moves the client back to the main thread.
    QSslSocket* m_socket = nullptr;
    QByteArray m_buffer;
    // Incremented before use, so the first probe carries 2; it keeps counting across reconnects.
    qint32 m_requestId = 1;
    std::chrono::steady_clock::time_point m_sentAt;
    // Guards m_samples, the one changing member that both threads touch; the buffer, the send time
    // and the request number are used on the client's thread alone.
    QMutex m_mutex;
    QList<qint64> m_samples;
};

// A server over its own fresh database, push notifications off.
struct World {
    // Builds from the bottom up: storage, engine, server, each handed to the next. The push
    // setting is stored before the server exists, so the server finds it from its first moment.
    explicit World(const QString& path, bool isListening)
    {
        storage = new StorageImpl(path + QStringLiteral("/bench.db"), nullptr);
        engine = std::make_unique<engine_impl::EngineImpl>(createStorageCache(storage, nullptr), nullptr);
        engine->serverPropertyEngine()->setPushNotificationOptions(PushNotificationOptions(false));
        // Port 0 has the system choose a free port, so runs cannot collide on a fixed one; main
        // asks the server for the port before it creates the client.
        server = std::make_unique<PelgarServer>(PelgarServerConfig(HostPort(QStringLiteral("127.0.0.1"), 0), false,
                                                    path + QStringLiteral("/attachments"), 1800, 604800),
            engine.get(), nullptr);
        // Just the filled server takes connections. The plain one is there for its engine and its
        // attachment storage.
        if (isListening) {
            new NetworkMessageProcessor(server.get(), server.get());
            server->restartTcpUdpListeners();
        }
        // Waits out whatever transaction the setup left pending, so that it is not charged to the
        // first measured step.
        endTurn();
    }

    // Serves events until the storage has no transaction pending. Both benchmarks call it before
    // they read the clock, so the cost of finishing the writes counts on both sides. The 5 is an
    // upper limit in ms for one round of events, not a pause.
    void endTurn()
    {
        while (storage->statementCache()->transactionAutomator()->isTransactionPending()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }

    StorageImpl* storage = nullptr;
    // Declared before the server, which holds a plain pointer to it: members are destroyed in
    // reverse order, so the server goes first.
    std::unique_ptr<engine_impl::EngineImpl> engine;
    std::unique_ptr<PelgarServer> server;
};

// These pointers own nothing. They refer to locals of main that outlive the benchmark run, and are
// set before the first benchmark starts.
QTemporaryDir* g_dir = nullptr;
World* g_filled = nullptr;
World* g_plain = nullptr;
TestDataFillerContext* g_context = nullptr;
Pinger* g_pinger = nullptr;
// The picture and the file contents also stay in memory, so that the plain loop stores the same
// data as the source files hold.
QByteArray g_picture;
QList<QByteArray> g_files;

// Needs g_dir to be set. The parent directories are created first, since opening a file for
// writing does not create them.
void writeSourceFile(const QString& relativePath, const QByteArray& content)
{
    const QString path = g_dir->filePath(relativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(content);
    }
}

// Character pictures, room names, texts and attachment files, like a real data set's.
void writeSources()
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    // The buffer writes straight into g_picture, which then serves as every character's file and
    // as every plain user's picture.
    QBuffer buffer(&g_picture);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    // Letters only: a character name ending in a digit could meet another's numbered name.
    for (int i = 0; i < kCharacters; ++i) {
        // Two letters count in base 26: 0 gives "aa", 27 gives "bb" and 99 gives "dv" (99 / 26 is
        // 3, the remainder 21). That keeps all 100 names distinct.
        const QString letters = QString(QChar(u'a' + i / 26)) + QChar(u'a' + i % 26);
        writeSourceFile(QStringLiteral("set/characters/Name%1_Family%1.jpg").arg(letters), g_picture);
    }
    QByteArray names;
    // There are fewer names than the 1,000 public rooms asked for, so names alone cannot tell the
    // rooms apart.
    for (int i = 0; i < 300; ++i) {
        names += "Room " + QByteArray::number(i) + "\n";
    }
    writeSourceFile(QStringLiteral("set/names/rooms.txt"), names);
    QByteArray texts;
    for (int i = 0; i < 2000; ++i) {
        texts += "A message of a demonstration conversation, line " + QByteArray::number(i) + "\n";
    }
    writeSourceFile(QStringLiteral("set/texts/texts.txt"), texts);
    for (int i = 0; i < 20; ++i) {
        // The sizes cycle through 4,096, 8,192, 12,288 and 16,384 bytes, and each file repeats a
        // letter of its own from 'a' to 't', so no two contents are equal.
        g_files.append(QByteArray(4096 * (1 + i % 4), char('a' + i)));
        writeSourceFile(QStringLiteral("set/files/file%1.bin").arg(i), g_files.last());
    }
}

// One step of the chain on the filled database, with the pings answered meanwhile.
void BM_Populator(benchmark::State& state)
{
    const int step = int(state.range(0));
    for (auto _ : state) {
        Populator* populator = nullptr;
        switch (step) {
        case 0:
            populator = new UserPopulator(g_context);
            break;
        case 1:
            populator = new PrivateRoomPopulator(g_context);
            break;
        case 2:
            populator = new PublicRoomPopulator(g_context);
            break;
        case 3:
            populator = new TextMessagePopulator(g_context);
            break;
        default:
            populator = new AttachmentPopulator(g_context);
            break;
        }
        bool isDone = false;
        int created = 0;
        // Connected before the start, so the signal cannot be missed. The count is copied inside
        // the handler because the populator deletes itself once done and must not be touched after
        // the loop. The captured locals stay valid, as the loop below does not end before the
        // signal.
        QObject::connect(populator, &Populator::done, [&] {
            isDone = true;
            created = populator->progress().created();
        });
        // Drops the samples from before the step, so that they do not mix with its own.
        g_pinger->takeSamples();
        const auto start = std::chrono::steady_clock::now();
        populator->startAndDeleteLaterWhenDone();
        // The populator and the server share this thread, so these rounds of events are what lets
        // the step advance and the probes be answered.
        while (!isDone) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        g_filled->endTurn();
        const double seconds = secondsSince(start);
        state.SetIterationTime(seconds);
        const QList<qint64> pings = g_pinger->takeSamples();
        StepFigures& figures = g_figures[step];
        // For example, 200,000 entities in 4 seconds give 50,000 per second. The time includes the
        // wait in endTurn.
        figures.populatorPerSecond = created / seconds;
        figures.pingP50Ms = percentileMs(pings, 0.5);
        figures.pingP99Ms = percentileMs(pings, 0.99);
        figures.pings = int(pings.size());
        state.counters["entities"] = created;
        state.counters["per_second"] = figures.populatorPerSecond;
        state.counters["ping_p99_ms"] = figures.pingP99Ms;
    }
}

// The same number of entities of the step through the engine in one loop, on the other database.
void BM_PlainLoop(benchmark::State& state)
{
    // The numbering is that of BM_Populator. Each later step draws from what the earlier ones left
    // in this database: rooms need users, messages need rooms with members, attachments need
    // messages.
    const int step = int(state.range(0));
    Engine* engine = g_plain->engine.get();
    QRandomGenerator* random = QRandomGenerator::global();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        int created = 0;
        if (step == 0) {
            // Runs one past kUsers: user 0 is the administrator, gets no picture and is left out
            // of the count, so 10,000 ordinary users remain.
            for (int i = 0; i <= kUsers; ++i) {
                const qint64 userId = engine->userEngine()->nextUserId();
                const qint64 now = QDateTime::currentMSecsSinceEpoch();
                engine->userEngine()->createUser(User(userId, QStringLiteral("user%1").arg(i),
                    User::passwordHashFromPassword(QStringLiteral("user")), UserStatus::Active, i == 0,
                    UserProperties(), now, now));
                if (i > 0) {
                    engine->userPictureEngine()->setUserPicture(userId, g_picture, UserPictureProperties());
                }
            }
            created = kUsers;
        } else if (step == 1) {
            const QList<qint64> userIds = engine->userEngine()->allUsers().userIds();
            // The pairs come from the populator's own function, so both sides create private rooms
            // from the same kind of draw. Their number is taken from the result, as it is not
            // fixed beforehand.
            const auto pairs = PrivateRoomPopulator::randomUserIdPairs(userIds, kPrivateRoomsPerUser);
            for (const auto& pair : pairs) {
                engine->roomEngine()->createPrivateRoom(pair.first, pair.second);
            }
            created = int(pairs.size());
        } else if (step == 2) {
            const QList<qint64> userIds = engine->userEngine()->allUsers().userIds();
            for (int i = 0; i < kPublicRooms; ++i) {
                const qint64 now = QDateTime::currentMSecsSinceEpoch();
                // The room gets its id before it is stored, because every relation built below has
                // to carry it.
                const Room room(engine->roomEngine()->nextRoomId(), RoomType::Public, QStringLiteral("Room %1").arg(i),
                    RoomProperties(), now, now);
                UserToRoomRelationSet relations;
                // The upper bound of bounded() is exclusive, hence the + 1: 2 plus 0 to 48 gives 2
                // to 50 members, both ends included.
                const int members = kMinMembers + int(random->bounded(kMaxMembers - kMinMembers + 1));
                // Goes by the size of the set, not by the number of draws, so a user drawn twice
                // costs another draw. It needs at least as many users as members: here 10,001
                // against at most 50.
                while (relations.size() < members) {
                    relations.insert(UserToRoomRelation(userIds.at(random->bounded(int(userIds.size()))), room.roomId(),
                        UserToRoomRelationProperties()));
                }
                engine->roomEngine()->createRoom(room, relations);
            }
            created = kPublicRooms;
        } else if (step == 3) {
            // Private and public rooms alike, about 11,000 in all, so a room gets some 18 messages
            // on average.
            const QList<qint64> roomIds = engine->roomEngine()->allRooms().roomIds().list();
            for (int i = 0; i < kTextMessages; ++i) {
                const qint64 roomId = roomIds.at(random->bounded(int(roomIds.size())));
                const QList<qint64> members = engine->userToRoomRelationEngine()->userIdsByRoomId(roomId);
                const qint64 now = QDateTime::currentMSecsSinceEpoch();
                TextMessageProperties properties;
                // Every member, the author included, is marked as having read the message at the
                // moment it is created.
                for (const qint64 memberId : members) {
                    properties.textMessageReadTimestamps().insert(memberId, now);
                }
                // The first member is the author, so the room must have one; the rooms made in
                // steps 1 and 2 have at least two.
                engine->textMessageEngine()->createTextMessage(TextMessage(
                    engine->textMessageEngine()->nextTextMessageId(), members.first(), roomId, 0,
                    TextMessageType::Regular, TextMarkupType::TextPlain, QStringLiteral("text"), properties, now, now));
            }
            created = kTextMessages;
        } else {
            const QList<qint64> roomIds = engine->roomEngine()->allRooms().roomIds().list();
            AttachmentFileStorage* fileStorage = AttachmentFileStorage::instance(g_plain->server.get());
            for (int i = 0; i < kAttachments; ++i) {
                const qint64 roomId = roomIds.at(random->bounded(int(roomIds.size())));
                const TextMessage message = engine->textMessageEngine()->latestTextMessageInRoom(roomId);
                // The rooms are drawn at random, and one of them may have no message to attach to.
                // Such a draw is skipped and not counted, which is why created is counted up here
                // and not set to kAttachments.
                if (message.isNull()) {
                    continue;
                }
                const QByteArray& content = g_files.at(i % g_files.size());
                // The attachment is created first because its id is needed for the update and for
                // the file. The update then replaces the record: state, hash and modification time
                // are new, the other values are carried over.
                const Attachment attachment = engine->attachmentEngine()->createAttachmentForTextMessage(
                    message.textMessageId(), QStringLiteral("file.bin"), content.size());
                engine->attachmentEngine()->updateAttachment(
                    Attachment(attachment.attachmentId(), attachment.textMessageId(), attachment.roomId(),
                        AttachmentState::ReadyForDownloadFromServerToClient, attachment.fileName(),
                        attachment.fileSize(), QCryptographicHash::hash(content, QCryptographicHash::Sha1),
                        attachment.properties(), attachment.createdUtcMillis(), QDateTime::currentMSecsSinceEpoch()));
                fileStorage->writeAttachmentFile(attachment.attachmentId(), content);
                ++created;
            }
        }
        g_plain->endTurn();
        const double seconds = secondsSince(start);
        state.SetIterationTime(seconds);
        g_figures[step].plainPerSecond = created / seconds;
        state.counters["entities"] = created;
        state.counters["per_second"] = g_figures[step].plainPerSecond;
    }
}

// Pings on the idle filled server.
void BM_PingIdle(benchmark::State& state)
{
    for (auto _ : state) {
        g_pinger->takeSamples();
        const auto start = std::chrono::steady_clock::now();
        // The server answers on this thread, so without serving events here the count would never
        // reach its goal. As each probe waits 5 ms after the last answer, 1,000 of them take at
        // least about 5 seconds.
        while (g_pinger->sampleCount() < kIdlePings) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        state.SetIterationTime(secondsSince(start));
        const QList<qint64> pings = g_pinger->takeSamples();
        g_idleP50Ms = percentileMs(pings, 0.5);
        g_idleP99Ms = percentileMs(pings, 0.99);
        state.counters["ping_p99_ms"] = g_idleP99Ms;
    }
}

void printFigures()
{
    std::printf("\nentities per second, populator vs plain engine loop; ping round trips meanwhile:\n");
    for (int step = 0; step < 5; ++step) {
        const StepFigures& figures = g_figures[step];
        // A ratio above 1 means the populator was faster. It is printed as 0 when the plain loop
        // has no figure, which avoids a division by zero.
        std::printf("%-14s %10.0f vs %10.0f  ratio %5.2f   ping p50 %7.2f ms  p99 %7.2f ms  (%d pings)\n", kSteps[step],
            figures.populatorPerSecond, figures.plainPerSecond,
            figures.plainPerSecond > 0 ? figures.populatorPerSecond / figures.plainPerSecond : 0.0, figures.pingP50Ms,
            figures.pingP99Ms, figures.pings);
    }
    std::printf("idle server    ping p50 %7.2f ms  p99 %7.2f ms  (%d pings)\n", g_idleP50Ms, g_idleP99Ms, kIdlePings);
}

} // namespace

// Benchmarks run in the order they are registered, and DenseRange goes upwards, so each step finds
// the data of the steps before it. One iteration is the rule because a second would add to an
// already filled database. Manual time makes the reported time the one the functions measure
// themselves, up to the end of the pending transaction.
BENCHMARK(BM_Populator)->DenseRange(0, 4)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLoop)->DenseRange(0, 4)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
// Registered last, so the idle server it probes already holds the whole data set.
BENCHMARK(BM_PingIdle)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The populators log every batch; the figures are what matters here.
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false;*.warning=false");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Declared before everything that uses its files: locals are destroyed in reverse order, so
    // the client, the context and both servers are gone before the directory is removed.
    QTemporaryDir dir;
    g_dir = &dir;
    writeSources();
    QDir().mkpath(dir.filePath(QStringLiteral("filled")));
    QDir().mkpath(dir.filePath(QStringLiteral("plain")));
    World filled(dir.filePath(QStringLiteral("filled")), true);
    World plain(dir.filePath(QStringLiteral("plain")), false);
    g_filled = &filled;
    g_plain = &plain;

    TestDataFillerConfig config;
    QString errorText;
    // The directory names are those writeSources has filled under "set", and the numbers are the
    // constants the plain loops use, so both sides aim at the same amounts.
    TestDataFillerConfig::fromJson(QStringLiteral(R"({"characters_dirs": ["characters"],
        "public_room_names_dirs": ["names"], "texts_dirs": ["texts"], "attachments_dirs": ["files"],
        "total_number_of_users": %1, "number_of_private_rooms_per_user": %2, "total_number_of_public_rooms": %3,
        "min_users_in_public_room": %4, "max_users_in_public_room": %5, "total_number_of_text_messages": %6,
        "total_number_of_attachments": %7})")
                                       .arg(kUsers)
                                       .arg(kPrivateRoomsPerUser)
                                       .arg(kPublicRooms)
                                       .arg(kMinMembers)
                                       .arg(kMaxMembers)
                                       .arg(kTextMessages)
                                       .arg(kAttachments)
                                       .toUtf8(),
        dir.filePath(QStringLiteral("set")), &config, &errorText);
    TestDataFillerContext context(config, filled.server.get());
    g_context = &context;

    QThread pingerThread;
    pingerThread.start();
    Pinger pinger(filled.server->listenHostPort().port());
    g_pinger = &pinger;
    pinger.moveToThread(&pingerThread);
    // The client already lives on the other thread, so the call is queued and start() runs there.
    QMetaObject::invokeMethod(&pinger, [&pinger] { pinger.start(); });
    // The first sample proves that TLS, the handshake and one probe have gone through, so
    // connecting does not fall into a measured step. The server needs this thread's events to
    // answer.
    while (pinger.sampleCount() == 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    benchmark::RunSpecifiedBenchmarks();
    printFigures();

    // An object can be moved only from the thread it lives on, so the client hands itself back.
    // The blocking call makes sure that is done before the thread stops, and the client and its
    // socket are then destroyed on the main thread.
    QMetaObject::invokeMethod(
        &pinger, [&pinger] { pinger.moveToThread(QCoreApplication::instance()->thread()); },
        Qt::BlockingQueuedConnection);
    pingerThread.quit();
    // The thread must have finished before its QThread is destroyed; Qt aborts the program
    // otherwise.
    pingerThread.wait();
    benchmark::Shutdown();
    return 0;
}
