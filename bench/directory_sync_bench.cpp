// Synchronisation of 10,000 directory users from a slapd started here, against ldapsearch
// fetching the same entries (same base, filter and attributes) from the same server in the
// same run:
//   wall time of one whole run: our bind, search, decoding one message per event-loop pass and
//     the creation of 10,000 accounts in a fresh database, against ldapsearch's bind, search
//     and LDIF output to /dev/null;
//   peak resident memory: our process's growth during the run (the high-water mark reset
//     before it), against ldapsearch's whole peak.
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

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <map>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace test_support {
void setUpScratchRoot();
void removeScratchRoot();
} // namespace test_support

namespace {

constexpr int kUsers = 10000;
const QStringList kAttributes
    = { QStringLiteral("uid"), QStringLiteral("givenName"), QStringLiteral("sn"), QStringLiteral("mail") };

SlapdServer* g_directory = nullptr;
SelfSignedSslCertificateOptions* g_certificate = nullptr;
std::map<std::string, double> g_seconds;
std::map<std::string, double> g_peakMiB;

qint64 statusFigureKiB(const char* name)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(name)) {
            return line.mid(qstrlen(name) + 1).trimmed().split(' ').first().toLongLong();
        }
    }
    return -1;
}

void resetPeakRss()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly)) {
        file.write("5");
    }
}

DirectoryServerOptions options()
{
    // FirstName, LastName and EmailAddresses.
    ArgList mapping;
    for (const auto& [key, name] : { std::pair(UserPropertyKey::FirstName, "givenName"),
             std::pair(UserPropertyKey::LastName, "sn"), std::pair(UserPropertyKey::EmailAddresses, "mail") }) {
        mapping.appendInt16(qint16(key));
        mapping.appendString(QString::fromLatin1(name));
    }
    return DirectoryServerOptions(true, HostPort(QStringLiteral("127.0.0.1"), g_directory->port()), false,
        SlapdServer::readerDn(), SlapdServer::readerPassword(), SlapdServer::peopleDn(), QStringLiteral("uid"), true,
        3600000, DirectoryFieldMapping::fromByteArray(mapping.toByteArray()));
}

void BM_DirectorySync(benchmark::State& state)
{
    double seconds = 0;
    double peakGrowthMiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto* sqlite = new StorageImpl(dir.path() + QStringLiteral("/pelgar.db"), nullptr);
        auto engine = std::make_unique<engine_impl::EngineImpl>(createStorageCache(sqlite, nullptr), nullptr);
        engine->serverPropertyEngine()->setPushNotificationOptions(PushNotificationOptions(false));
        engine->serverPropertyEngine()->setSelfSignedSslCertificateOptions(*g_certificate);
        engine->serverPropertyEngine()->setDirectoryServerOptions(options());
        QCoreApplication::processEvents();
        resetPeakRss();
        const qint64 rssBefore = statusFigureKiB("VmRSS:");
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        // The server's synchroniser starts its first run on the first timer tick.
        auto server = std::make_unique<PelgarServer>(
            PelgarServerConfig(HostPort(QStringLiteral("127.0.0.1"), 0), false, dir.path(), 1800, 86400), engine.get(),
            nullptr);
        while (engine->userEngine()->allUsers().size() < kUsers) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // Until the accounts are committed.
        QCoreApplication::processEvents();
        seconds += timer.nsecsElapsed() / 1e9;
        state.PauseTiming();
        peakGrowthMiB += (statusFigureKiB("VmHWM:") - rssBefore) / 1024.0;
        server.reset();
        engine.reset();
        state.ResumeTiming();
    }
    state.counters["peak_rss_growth_MiB"] = peakGrowthMiB / double(state.iterations());
    g_seconds["ours"] = seconds / double(state.iterations());
    g_peakMiB["ours"] = peakGrowthMiB / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kUsers);
}
BENCHMARK(BM_DirectorySync)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LdapsearchBaseline(benchmark::State& state)
{
    QList<QByteArray> arguments = { "ldapsearch" };
    for (const QString& argument : g_directory->ldapsearchArguments()) {
        arguments.append(argument.toUtf8());
    }
    arguments.append("-b");
    arguments.append(SlapdServer::peopleDn().toUtf8());
    arguments.append("(uid=*)");
    for (const QString& attribute : kAttributes) {
        arguments.append(attribute.toUtf8());
    }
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
        wait4(pid, &status, 0, &usage);
        seconds += timer.nsecsElapsed() / 1e9;
        peakMiB += usage.ru_maxrss / 1024.0;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("ldapsearch failed");
            return;
        }
    }
    state.counters["peak_rss_MiB"] = peakMiB / double(state.iterations());
    g_seconds["baseline"] = seconds / double(state.iterations());
    g_peakMiB["baseline"] = peakMiB / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kUsers);
}
BENCHMARK(BM_LdapsearchBaseline)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void printRatio(const char* what, const std::map<std::string, double>& figures, const char* unit)
{
    const auto ours = figures.find("ours");
    const auto baseline = figures.find("baseline");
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
    qputenv("LDAPNOINIT", "1");
    // slapd's folder and HOME in a scratch folder of this run.
    test_support::setUpScratchRoot();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QString seed;
    for (int i = 0; i < kUsers; ++i) {
        seed += SlapdServer::personLdif(QStringLiteral("u%1").arg(i), QString(),
            QStringLiteral("givenName: User %1\nmail: u%1@pelgar.test").arg(i));
    }
    SlapdServer directory;
    if (!directory.start(seed)) {
        std::fprintf(stderr, "slapd did not start: %s\n", qPrintable(directory.errorText()));
        test_support::removeScratchRoot();
        return 1;
    }
    g_directory = &directory;
    const SslCertificateAndKey certificate = SslCertificateGenerator::createSelfSigned();
    SelfSignedSslCertificateOptions stored(certificate.certificate().toPem(), certificate.key().toPem());
    g_certificate = &stored;
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nsynchronisation of %d users, ours vs ldapsearch fetching the same entries:\n", kUsers);
    printRatio("seconds per run", g_seconds, "s");
    printRatio("peak resident memory", g_peakMiB, "MiB");
    benchmark::Shutdown();
    directory.stop();
    test_support::removeScratchRoot();
    return 0;
}
