// User pictures: what a thumbnail costs, and what pictures made to cost a decoder far more than
// their size do to the real server. Side by side in one run:
//   BM_Thumbnail/<picture>/before: the former way, QImage::fromData and a smooth scale on the
//     caller's thread, which was the server's main thread;
//   BM_Thumbnail/<picture>/after: the thumbnail path now (format by its leading bytes, header
//     checks, JPEG scans counted, scaled JPEG decoding), on a worker;
//     each in a forked child, its time and its peak resident memory over what it had before;
//     the baseline is a normal 512 x 512 JPEG read by plain QImage, and every time is also given
//     as a ratio to it;
//   BM_ServerThumbnail/<picture>: the real server with the picture stored, as the directory
//     synchronisation stores one: Carol asks for its thumbnail while Bob sends a request the
//     main thread answers every 0.25 s; Carol's answer, Bob's slowest answer, the longest
//     "Freeze for" the server logged, and its peak resident memory over what it had before;
//   BM_AlternatingSetAndThumbnail: one user sets the largest picture and asks for its thumbnail
//     in turn, while Bob's requests are timed as above;
//   BM_PictureEventFanOut: two of the largest pictures accepted are set while 50 colleagues in a
//     room with the user read nothing: the server's resident memory after, over before.
#include "PictureBombs.h"
#include "RawProtocolSteps.h"
#include "Room.h"
#include "RoomEngine.h"
#include "ServerChildProcess.h"
#include "User.h"
#include "UserEngine.h"
#include "UserPicture.h"
#include "UserPictureDecoding.h"
#include "UserPictureEngine.h"
#include "UserPictureProperties.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"
#include "UserValueBounds.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>

namespace {

using raw_protocol::Client;
using raw_protocol::Message;

constexpr quint16 kUserPicturesChecksumRequest = 17;
constexpr quint16 kUserPicturesChecksumResponse = 18;
constexpr quint16 kSetUserPictureRequest = 176;
constexpr quint16 kSetUserPictureResponse = 177;
constexpr quint16 kUserThumbnailsRequest = 208;
constexpr quint16 kUserThumbnailsResponse = 209;
constexpr int kColleagues = 50;
const QString kPassword = QStringLiteral("Secret-1");

QByteArray normalJpeg()
{
    QImage image(512, 512, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixel(x, y, qRgb((x * 7 + y) % 256, (y * 5) % 256, (x * y) % 256));
        }
    }
    return picture_bombs::imageFile(image, "JPEG");
}

struct Picture {
    const char* name;
    QByteArray bytes;
};

const std::vector<Picture>& pictures()
{
    static const std::vector<Picture> all {
        { "normal_512_jpeg", normalJpeg() },
        { "jpeg_5792_2000_scans", picture_bombs::progressiveJpegWithScans(5792, 2000) },
        { "mng_huge_png", picture_bombs::mngWithHugePng() },
        { "icns_125000_entries", picture_bombs::icnsWithEntries(125000) },
        { "png_5792_zero_rows", picture_bombs::pngOfZeroRows(5792) },
        { "largest_png_4096", picture_bombs::gradientPng(4096) },
        { "largest_jpeg_4096_32_scans", picture_bombs::progressiveJpegWithScans(4096, 32) },
    };
    return all;
}

QByteArray formerThumbnail(const QByteArray& bytes)
{
    const QImage image = QImage::fromData(bytes);
    if (image.isNull()) {
        return QByteArray();
    }
    return picture_bombs::imageFile(image.scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), "JPEG");
}

struct ChildFigures {
    double milliseconds = -1;
    double peakGrowthMiB = -1;
    bool hasThumbnail = false;
};

qint64 ownMemoryFigure(const char* name)
{
    return processMemoryFigure(getpid(), name);
}

// The work in a child of its own, so that its peak memory is its alone.
ChildFigures inChild(const std::function<QByteArray()>& work)
{
    int fds[2];
    if (pipe(fds) != 0) {
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // Resets the peak to what the child has now.
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly)) {
            clear.write("5");
            clear.close();
        }
        const qint64 before = ownMemoryFigure("VmRSS");
        QElapsedTimer clock;
        clock.start();
        const QByteArray thumbnail = work();
        ChildFigures figures;
        figures.milliseconds = double(clock.nsecsElapsed()) / 1e6;
        figures.peakGrowthMiB = double(ownMemoryFigure("VmHWM") - before) / (1024 * 1024);
        figures.hasThumbnail = !thumbnail.isEmpty();
        const ssize_t written = write(fds[1], &figures, sizeof figures);
        _exit(written == ssize_t(sizeof figures) ? 0 : 1);
    }
    close(fds[1]);
    ChildFigures figures;
    if (read(fds[0], &figures, sizeof figures) != ssize_t(sizeof figures)) {
        figures = {};
    }
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return figures;
}

std::map<std::string, double> g_times;

void BM_Thumbnail(benchmark::State& state)
{
    const Picture& picture = pictures().at(size_t(state.range(0)));
    const bool after = state.range(1) == 1;
    state.SetLabel(std::string(picture.name) + (after ? "/after" : "/before"));
    for (auto _ : state) {
        const ChildFigures figures = inChild([&] {
            return after ? user_picture_decoding::userThumbnailFromImageData(picture.bytes)
                         : formerThumbnail(picture.bytes);
        });
        if (figures.milliseconds < 0) {
            state.SkipWithError("the child gave no figures");
            return;
        }
        const std::string key = std::string(picture.name) + (after ? "/after" : "/before");
        g_times[key] = figures.milliseconds;
        const double baseline = g_times.count("normal_512_jpeg/before") ? g_times["normal_512_jpeg/before"] : 0;
        state.counters["bytes"] = double(picture.bytes.size());
        state.counters["ms"] = figures.milliseconds;
        state.counters["peak_growth_MiB"] = figures.peakGrowthMiB;
        state.counters["thumbnail"] = figures.hasThumbnail ? 1 : 0;
        state.counters["x_baseline"] = baseline > 0 ? figures.milliseconds / baseline : 0;
    }
}
BENCHMARK(BM_Thumbnail)
    ->ArgsProduct({ benchmark::CreateDenseRange(0, 6, 1), { 0, 1 } })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A logged-in raw client.
struct Peer {
    Peer(quint16 port, const QString& userName)
        : client(port)
    {
        raw_protocol::handshake(client, ++requestId, port);
        const raw_protocol::LoginAnswer answer = raw_protocol::login(client, ++requestId, userName, kPassword);
        isLoggedIn = answer.status == 0;
        userId = answer.userId;
    }
    raw_protocol::Items body() { return raw_protocol::Items().int32(++requestId); }

    Client client;
    qint64 userId = 0;
    qint32 requestId = 0;
    bool isLoggedIn = false;
};

qint64 addUser(Engine& engine, const QString& userName)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 userId = engine.userEngine()->nextUserId();
    engine.userEngine()->createUser(User(userId, userName, User::passwordHashFromPassword(kPassword),
        UserStatus::Active, false, UserProperties(), now, now));
    return userId;
}

void BM_ServerThumbnail(benchmark::State& state)
{
    const Picture& picture = pictures().at(size_t(state.range(0)));
    state.SetLabel(picture.name);
    for (auto _ : state) {
        qint64 picturedId = 0;
        ServerChildProcess server([&](Engine& engine) {
            addUser(engine, QStringLiteral("bob"));
            addUser(engine, QStringLiteral("carol"));
            picturedId = addUser(engine, QStringLiteral("pictured"));
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            engine.userPictureEngine()->saveUserPicture(
                UserPicture(picturedId, picture.bytes, UserPictureProperties(), now, now));
        });
        Peer bob(server.port(), QStringLiteral("bob"));
        Peer carol(server.port(), QStringLiteral("carol"));
        if (!bob.isLoggedIn || !carol.isLoggedIn) {
            state.SkipWithError("no login");
            return;
        }
        server.forgetFreezes();
        const qint64 rssBefore = server.memoryFigure("VmRSS");
        QElapsedTimer clock;
        clock.start();
        carol.client.send(kUserThumbnailsRequest, carol.body().int64List({ picturedId }));
        double carolMs = -1;
        double bobSlowestMs = 0;
        int bobAnswers = 0;
        while (carolMs < 0 && clock.elapsed() < 120000) {
            const qint64 sentAt = clock.nsecsElapsed();
            bob.client.send(kUserPicturesChecksumRequest, bob.body());
            if (!bob.client.waitFor(kUserPicturesChecksumResponse, 120000)) {
                state.SkipWithError("Bob went unanswered");
                return;
            }
            ++bobAnswers;
            bobSlowestMs = std::max(bobSlowestMs, double(clock.nsecsElapsed() - sentAt) / 1e6);
            const QDeadlineTimer tick(250);
            while (!tick.hasExpired() && carolMs < 0) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                if (carol.client.hasReceived(kUserThumbnailsResponse)) {
                    carolMs = double(clock.nsecsElapsed()) / 1e6;
                }
            }
        }
        state.counters["carol_answer_ms"] = carolMs;
        state.counters["bob_slowest_ms"] = bobSlowestMs;
        state.counters["bob_answers"] = bobAnswers;
        state.counters["longest_freeze_ms"] = double(server.longestFreezeMsec());
        state.counters["peak_growth_MiB"] = double(server.memoryFigure("VmHWM") - rssBefore) / (1024 * 1024);
    }
}
BENCHMARK(BM_ServerThumbnail)->DenseRange(0, 6, 1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Alice sets her picture and asks for its thumbnail, again and again, for kAlternatingSeconds;
// Bob's main-thread requests go every 0.25 s meanwhile.
constexpr int kAlternatingSeconds = 20;

void BM_AlternatingSetAndThumbnail(benchmark::State& state)
{
    const QByteArray pictures[] = { picture_bombs::gradientPng(4096), picture_bombs::gradientPng(4095) };
    for (auto _ : state) {
        ServerChildProcess server([&](Engine& engine) {
            addUser(engine, QStringLiteral("alice"));
            addUser(engine, QStringLiteral("bob"));
        });
        Peer alice(server.port(), QStringLiteral("alice"));
        Peer bob(server.port(), QStringLiteral("bob"));
        if (!alice.isLoggedIn || !bob.isLoggedIn) {
            state.SkipWithError("no login");
            return;
        }
        server.forgetFreezes();
        const qint64 rssBefore = server.memoryFigure("VmRSS");
        QElapsedTimer clock;
        clock.start();
        quint16 aliceAwaits = 0;
        int cycles = 0;
        qint64 bobSentAt = -1;
        qint64 nextBobAt = 0;
        double bobSlowestMs = 0;
        while (clock.elapsed() < kAlternatingSeconds * 1000) {
            if (aliceAwaits == 0 || alice.client.waitFor(aliceAwaits, 0)) {
                if (aliceAwaits == kSetUserPictureResponse) {
                    aliceAwaits = kUserThumbnailsResponse;
                    alice.client.send(kUserThumbnailsRequest, alice.body().int64List({ alice.userId }));
                } else {
                    cycles += aliceAwaits == 0 ? 0 : 1;
                    aliceAwaits = kSetUserPictureResponse;
                    alice.client.send(kSetUserPictureRequest,
                        alice.body().int64(alice.userId).byteArray(pictures[cycles % 2]).byteArray({}));
                }
            }
            if (bobSentAt < 0 && clock.nsecsElapsed() >= nextBobAt) {
                bobSentAt = clock.nsecsElapsed();
                nextBobAt = bobSentAt + 250000000;
                bob.client.send(kUserPicturesChecksumRequest, bob.body());
            }
            if (bobSentAt >= 0 && bob.client.waitFor(kUserPicturesChecksumResponse, 0)) {
                bobSlowestMs = std::max(bobSlowestMs, double(clock.nsecsElapsed() - bobSentAt) / 1e6);
                bobSentAt = -1;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        state.counters["set_and_thumbnail_cycles"] = cycles;
        state.counters["bob_slowest_ms"] = bobSlowestMs;
        state.counters["longest_freeze_ms"] = double(server.longestFreezeMsec());
        state.counters["peak_growth_MiB"] = double(server.memoryFigure("VmHWM") - rssBefore) / (1024 * 1024);
    }
}
BENCHMARK(BM_AlternatingSetAndThumbnail)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A PNG of exactly the largest size accepted, its own by the colour of its pixel.
QByteArray largestAcceptedPicture(Qt::GlobalColor color)
{
    const QByteArray png = picture_bombs::filledImageFile(20, 10, color, "PNG");
    const qsizetype fill = user_value_bounds::kMaxUserPictureBytes - png.size() - 12;
    return png.left(33) + picture_bombs::pngChunk("tEXt", QByteArray("c", 2) + QByteArray(fill - 2, ' ')) + png.mid(33);
}

void BM_PictureEventFanOut(benchmark::State& state)
{
    for (auto _ : state) {
        ServerChildProcess server([&](Engine& engine) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            const qint64 roomId = engine.roomEngine()->nextRoomId();
            UserToRoomRelationSet members;
            members.insert(UserToRoomRelation(addUser(engine, QStringLiteral("alice")), roomId, {}));
            for (int i = 0; i < kColleagues; ++i) {
                members.insert(UserToRoomRelation(addUser(engine, QStringLiteral("colleague%1").arg(i)), roomId, {}));
            }
            engine.roomEngine()->createRoom(
                Room(roomId, RoomType::Public, QStringLiteral("team"), RoomProperties(), now, now), members);
        });
        Peer alice(server.port(), QStringLiteral("alice"));
        std::vector<std::unique_ptr<Peer>> colleagues;
        for (int i = 0; i < kColleagues; ++i) {
            colleagues.push_back(std::make_unique<Peer>(server.port(), QStringLiteral("colleague%1").arg(i)));
            colleagues.back()->client.stopReading();
        }
        server.forgetFreezes();
        const qint64 rssBefore = server.memoryFigure("VmRSS");
        for (const Qt::GlobalColor color : { Qt::red, Qt::blue }) {
            alice.client.send(kSetUserPictureRequest,
                alice.body().int64(alice.userId).byteArray(largestAcceptedPicture(color)).byteArray({}));
            if (!alice.client.waitFor(kSetUserPictureResponse, 60000)) {
                state.SkipWithError("Alice went unanswered");
                return;
            }
        }
        // The events have been handed to the connections' threads once Alice's next answer comes.
        alice.client.send(kUserPicturesChecksumRequest, alice.body());
        alice.client.waitFor(kUserPicturesChecksumResponse, 60000);
        const QDeadlineTimer settle(2000);
        while (!settle.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        const double growthMiB = double(server.memoryFigure("VmRSS") - rssBefore) / (1024 * 1024);
        state.counters["rss_growth_MiB"] = growthMiB;
        state.counters["peak_growth_MiB"] = double(server.memoryFigure("VmHWM") - rssBefore) / (1024 * 1024);
        state.counters["picture_MiB_sent"]
            = 2.0 * kColleagues * user_value_bounds::kMaxUserPictureBytes / (1024 * 1024);
    }
}
BENCHMARK(BM_PictureEventFanOut)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
