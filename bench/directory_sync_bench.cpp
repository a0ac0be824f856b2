// Synchronisation of 100,000 directory users (every tenth with a 3 KB photo) from a slapd
// started here, against ldapsearch fetching the same entries (same base, filter and attributes)
// from the same server in the same run:
//   wall time of one whole run: our bind, search, decoding one message per event-loop pass and
//     the creation of 100,000 accounts with their pictures in a fresh database, against
//     ldapsearch's bind, search and LDIF output to /dev/null;
//   peak resident memory: our process's growth during the run (the high-water mark reset
//     before it), against ldapsearch's whole peak;
//   the longest pass of the event loop during the run, seen as the longest gap between the
//     ticks of a 1 ms timer (what a client's request waits for at worst), against 1 ms.
// The ratios are printed after the table.
#include "ArgList.h"
#include "DirectoryFieldMapping.h"
#include "DirectoryServerOptions.h"
#include "Engine.h"
#include "HostPort.h"
#include "PelgarServer.h"
#include "PelgarServerConfig.h"
#include "PushNotificationOptions.h"
#include "SelfSignedSslCertificateOptions.h"
#include "ServerPropertyEngine.h"
#include "SlapdServer.h"
#include "SslCertificateGenerator.h"
#include "User.h"
#include "UserEngine.h"
#include "UserPropertyKey.h"
#include "UserSet.h"
#include "engine_impl/EngineImpl.h"
#include "storage_cache/StorageCache.h"
#include "storage_impl/StorageImpl.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <map>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>

// Compares two ways of reading one directory and reports their ratios. The main function seeds the
// directory, points g_directory and g_certificate at its own locals and only then runs the
// benchmarks, which read both pointers. Each benchmark leaves its mean figures in the global maps
// under a name ("ours", "baseline" or "unpaged"), and printRatio pairs those names once the runs
// are over. The names in the maps and in the printRatio calls therefore have to agree.
extern char** environ;

namespace test_support {
void setUpScratchRoot();
void removeScratchRoot();
} // namespace test_support

namespace {

constexpr int kUsers = 100000;
constexpr int kPhotoEvery = 10;
constexpr int kPhotoBytes = 3000;
// Has to name the same attributes as the mapping in options() plus the user name attribute;
// otherwise the two sides would fetch different data.
const QStringList kAttributes = { QStringLiteral("uid"), QStringLiteral("givenName"), QStringLiteral("sn"),
    QStringLiteral("mail"), QStringLiteral("jpegPhoto") };
// The name the synchroniser reaches last (names are applied in order).
const QString kLastUserName = QStringLiteral("u99999");

// Borrowed pointers to locals of main, valid while the benchmarks run.
SlapdServer* g_directory = nullptr;
SelfSignedSslCertificateOptions* g_certificate = nullptr;
std::map<std::string, double> g_seconds;
std::map<std::string, double> g_peakMiB;
std::map<std::string, double> g_longestPassMs;

// Reads one figure of this process in KiB, or -1 if the file cannot be opened or has no such line.
// The name includes its colon.
qint64 statusFigureKiB(const char* name)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(name)) {
            // The extra 1 skips the tab after the colon: "VmRSS:", a tab and "  2048 kB" give
            // 2048.
            return line.mid(qstrlen(name) + 1).trimmed().split(' ').first().toLongLong();
        }
    }
    return -1;
}

// Writing 5 sets the kernel's high-water mark (VmHWM) back to the current resident size. Without
// it, an earlier and higher peak, such as one from building the seed in main, would count as
// growth of the run.
void resetPeakRss()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly)) {
        file.write("5");
    }
}

// Needs g_directory to be set and started, because the port is taken from it. The mapping is a
// flat list of pairs, a 16-bit property key followed by the attribute name, so the two appends
// must stay together and in this order.
DirectoryServerOptions options()
{
    // FirstName, LastName, EmailAddresses and the picture.
    ArgList mapping;
    for (const auto& [key, name] :
        { std::pair(UserPropertyKey::FirstName, "givenName"), std::pair(UserPropertyKey::LastName, "sn"),
            std::pair(UserPropertyKey::EmailAddresses, "mail"), std::pair(UserPropertyKey::UserAvatar, "jpegPhoto") }) {
        mapping.appendInt16(qint16(key));
        mapping.appendString(QString::fromLatin1(name));
    }
    return DirectoryServerOptions(true, HostPort(QStringLiteral("127.0.0.1"), g_directory->port()), false,
        SlapdServer::readerDn(), SlapdServer::readerPassword(), SlapdServer::peopleDn(), QStringLiteral("uid"), true,
        3600000, DirectoryFieldMapping::fromByteArray(mapping.toByteArray()));
}

// Keeps its own clock beside the benchmark's, so that the figure for the ratios ends when the
// accounts are in place. Creating the database and engine comes before the clock starts, and the
// memory reading and teardown come after it is read.
void BM_DirectorySync(benchmark::State& state)
{
    double seconds = 0;
    double peakGrowthMiB = 0;
    double longestPassMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto* sqlite = new StorageImpl(dir.path() + QStringLiteral("/pelgar.db"), nullptr);
        auto engine = std::make_unique<engine_impl::EngineImpl>(createStorageCache(sqlite, nullptr), nullptr);
        engine->serverPropertyEngine()->setPushNotificationOptions(PushNotificationOptions(false));
        engine->serverPropertyEngine()->setSelfSignedSslCertificateOptions(*g_certificate);
        engine->serverPropertyEngine()->setDirectoryServerOptions(options());
        // Delivers events already posted by the setup, so that they fall outside the measured run.
        QCoreApplication::processEvents();
        resetPeakRss();
        // Read after the reset, as the starting point that is later subtracted from the peak.
        const qint64 rssBefore = statusFigureKiB("VmRSS:");
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        QElapsedTimer sinceTick;
        sinceTick.start();
        qint64 longestGapNs = 0;
        QTimer ticks;
        ticks.setTimerType(Qt::PreciseTimer);
        // Ticks are handled on this same thread, so a handler that holds the loop for 40 ms delays
        // the next tick and shows up as a gap of about 40 ms.
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
            sinceTick.restart();
        });
        // The server's synchroniser starts its first run on the first timer tick after this.
        auto server = std::make_unique<PelgarServer>(
            PelgarServerConfig(HostPort(QStringLiteral("127.0.0.1"), 0), false, dir.path(), 1800, 86400), engine.get(),
            nullptr);
        ticks.start(1);
        // Leaves the server's construction out of the longest gap, though it does count in the
        // wall time.
        sinceTick.restart();
        while (engine->userEngine()->userByUserName(kLastUserName).isNull()) {
            // The 5 ms limit only stops further events from being started; it does not cut a long
            // handler short, so long passes still show in the gap.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // Until the accounts are committed.
        QCoreApplication::processEvents();
        seconds += timer.nsecsElapsed() / 1e9;
        ticks.stop();
        state.PauseTiming();
        // The last name alone does not prove that the others exist, hence the count. More accounts
        // than kUsers are accepted.
        if (engine->userEngine()->allUsers().size() < kUsers) {
            state.SkipWithError("not every account was created");
            return;
        }
        longestPassMs += longestGapNs / 1e6;
        // Taken while server and engine are still alive; KiB divided by 1024 gives MiB.
        peakGrowthMiB += (statusFigureKiB("VmHWM:") - rssBefore) / 1024.0;
        // The server holds a plain pointer to the engine, so it has to go first.
        server.reset();
        engine.reset();
        state.ResumeTiming();
    }
    state.counters["peak_rss_growth_MiB"] = peakGrowthMiB / double(state.iterations());
    state.counters["longest_pass_ms"] = longestPassMs / double(state.iterations());
    g_longestPassMs["ours"] = longestPassMs / double(state.iterations());
    g_seconds["ours"] = seconds / double(state.iterations());
    g_peakMiB["ours"] = peakGrowthMiB / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kUsers);
}
BENCHMARK(BM_DirectorySync)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs the ldapsearch program as a child process and takes its time and memory from outside. The
// argument 1 asks for a paged search, 0 for a single answer.
void BM_LdapsearchBaseline(benchmark::State& state)
{
    QList<QByteArray> arguments = { "ldapsearch" };
    for (const QString& argument : g_directory->ldapsearchArguments()) {
        arguments.append(argument.toUtf8());
    }
    arguments.append("-b");
    arguments.append(SlapdServer::peopleDn().toUtf8());
    // Paged like our search (the directory does more work per entry for it), or all at once.
    const bool isPaged = state.range(0) != 0;
    if (isPaged) {
        arguments.append("-E");
        // Pages of 500 make 200 pages for 100,000 users; noprompt keeps ldapsearch from waiting
        // for a key between them.
        arguments.append("pr=500/noprompt");
    }
    // The filter must follow the options and precede the attribute names, as ldapsearch reads
    // these by position.
    arguments.append("(uid=*)");
    for (const QString& attribute : kAttributes) {
        arguments.append(attribute.toUtf8());
    }
    // These pointers lead into the byte arrays of the argument list, which must stay alive and
    // unchanged until the last spawn. The closing null marks the end for the child.
    std::vector<char*> argv;
    for (QByteArray& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    double seconds = 0;
    double peakMiB = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        if (posix_spawnp(&pid, "ldapsearch", &actions, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("ldapsearch did not start");
            posix_spawn_file_actions_destroy(&actions);
            return;
        }
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        rusage usage {};
        // Gives the usage of this one child, so the peak of an earlier iteration cannot leak into
        // this one. On Linux ru_maxrss is in KiB.
        wait4(pid, &status, 0, &usage);
        seconds += timer.nsecsElapsed() / 1e9;
        peakMiB += usage.ru_maxrss / 1024.0;
        // A search that failed early would look fast and small, so it must not enter the averages.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("ldapsearch failed");
            return;
        }
    }
    state.counters["peak_rss_MiB"] = peakMiB / double(state.iterations());
    const std::string name = isPaged ? "baseline" : "unpaged";
    g_seconds[name] = seconds / double(state.iterations());
    g_peakMiB[name] = peakMiB / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kUsers);
}
BENCHMARK(BM_LdapsearchBaseline)->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints nothing when either figure is missing, as when a benchmark was filtered out or skipped,
// or when the baseline is not above zero. A ratio above 1 means ours took more: 12 s against 4 s
// prints 3.00.
void printRatio(const char* what, const std::map<std::string, double>& figures, const char* unit,
    const char* baselineName = "baseline")
{
    const auto ours = figures.find("ours");
    const auto baseline = figures.find(baselineName);
    if (ours == figures.end() || baseline == figures.end() || baseline->second <= 0) {
        return;
    }
    std::printf("%-28s ours %10.2f %s, ldapsearch %10.2f %s, ratio %.2f\n", what, ours->second, unit, baseline->second,
        unit, ours->second / baseline->second);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false");
    // Makes libldap ignore configuration files and LDAP environment variables of the machine. The
    // spawned ldapsearch inherits it through environ.
    qputenv("LDAPNOINIT", "1");
    // slapd's folder and HOME in a scratch folder of this run.
    test_support::setUpScratchRoot();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QString seed;
    QByteArray photo(kPhotoBytes, '\0');
    for (int i = 0; i < kPhotoBytes; ++i) {
        // A fixed pattern, the same in each run: 7, 38, 69 and so on, wrapping at 256. As 31 is
        // odd, every byte value occurs.
        photo[i] = static_cast<char>(i * 31 + 7);
    }
    const QString photoLine = SlapdServer::binaryLine(QStringLiteral("jpegPhoto"), photo);
    for (int i = 0; i < kUsers; ++i) {
        seed += SlapdServer::personLdif(QStringLiteral("u%1").arg(i), QString(),
            QStringLiteral("givenName: User %1\nmail: u%1@pelgar.test\n").arg(i)
                + (i % kPhotoEvery == 0 ? photoLine : QString()));
    }
    SlapdServer directory;
    if (!directory.start(seed)) {
        std::fprintf(stderr, "slapd did not start: %s\n", qPrintable(directory.errorText()));
        test_support::removeScratchRoot();
        return 1;
    }
    g_directory = &directory;
    // Made once, before the benchmarks, so that its cost stays out of the measured run.
    const SslCertificateAndKey certificate = SslCertificateGenerator::createSelfSigned();
    SelfSignedSslCertificateOptions stored(certificate.certificate().toPem(), certificate.key().toPem());
    g_certificate = &stored;
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nsynchronisation of %d users (every %dth with a %d-byte photo), ours vs ldapsearch fetching the "
                "same entries:\n",
        kUsers, kPhotoEvery, kPhotoBytes);
    printRatio("seconds per run", g_seconds, "s");
    printRatio("peak resident memory", g_peakMiB, "MiB");
    std::printf("and against ldapsearch asking for the whole answer at once:\n");
    printRatio("seconds per run", g_seconds, "s", "unpaged");
    printRatio("peak resident memory", g_peakMiB, "MiB", "unpaged");
    // Against a tick of 1 ms the ratio equals the milliseconds, so the same figure is passed
    // twice: 12.40 ms prints a ratio of 12.
    std::printf("%-28s ours %10.2f ms, against a 1 ms tick, ratio %.0f\n", "longest event-loop pass",
        g_longestPassMs["ours"], g_longestPassMs["ours"]);
    benchmark::Shutdown();
    // Stopped before the scratch folder is removed, since slapd's own folder lies in it.
    directory.stop();
    test_support::removeScratchRoot();
    return 0;
}
