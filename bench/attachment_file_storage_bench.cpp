// Chunked uploads through the attachment file store (64 KiB and 1 MiB chunks, 64 MiB per
// upload) against writing the same chunks with a plain unbuffered QFile, and the latency of
// the server-side verification of a 100 MiB upload (last chunk to the verified state) against
// reading and hashing the same file with QCryptographicHash on the calling thread, and the
// start-up sweep over 100,000 stored files against listing the same tree with QDirIterator. The
// ratios to the baselines are printed after the table.
#include "Attachment.h"
#include "AttachmentDao.h"
#include "AttachmentEngine.h"
#include "AttachmentFileStorage.h"
#include "Room.h"
#include "RoomDao.h"
#include "TextMessage.h"
#include "TextMessageDao.h"
#include "User.h"
#include "UserDao.h"
#include "engine_impl/EngineImpl.h"
#include "storage_cache/StorageCache.h"
#include "storage_impl/StorageImpl.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

// A multiple of both chunk sizes: an upload is 1024 chunks of 64 KiB or 64 chunks of 1 MiB, with
// no short chunk at the end.
constexpr qint64 kUploadSize = 64LL * 1024 * 1024;
constexpr qint64 kVerifiedSize = 100LL * 1024 * 1024;
constexpr int kSweptFiles = 100000;

// Fills a buffer with bytes computed from their index, so each run works on the same content and
// no random source is needed.
QByteArray patternBytes(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    char* data = bytes.data();
    for (qint64 i = 0; i < size; ++i) {
        // The unsigned product wraps at 32 bits, then the shift and the cast keep its bits 13 to
        // 20. Index 0 gives 0x00; index 1 gives 0x9E3779B1, shifted to 0x4F1BB, so the byte is
        // 0xBB.
        data[i] = char(quint32(i) * 2654435761u >> 13);
    }
    return bytes;
}

// The engine over the storage cache as in the server, a store, user 1, room 2 and its message 10.
class UploadBenchEnvironment {
public:
    UploadBenchEnvironment()
    {
        // The order matters: the engine is built over the storage, and the store is given the
        // engine.
        m_storage = createStorageCache(new StorageImpl(m_dir.filePath(QStringLiteral("pelgar.db")), nullptr), nullptr);
        m_engine = std::make_unique<engine_impl::EngineImpl>(m_storage, nullptr);
        m_store = createAttachmentFileStorage(m_engine.get(), m_dir.filePath(QStringLiteral("attachments")), &m_server);
        // The rows go in through the DAOs directly. They come before any attachment because
        // addAttachment() and fillForSweep() name message 10 and room 2 in each one they insert.
        m_storage->userDao()->insertOrReplaceUser(User(1, QStringLiteral("user1"), QStringLiteral("hash"),
            UserStatus::Active, false, UserProperties(), 1000, 1000));
        m_storage->roomDao()->insertOrReplaceRoom(
            Room(2, RoomType::Public, QStringLiteral("room2"), RoomProperties(), 2000, 2000));
        m_storage->textMessageDao()->insertTextMessage(TextMessage(10, 1, 2, 0, TextMessageType::Regular,
            TextMarkupType::TextPlain, QStringLiteral("text"), TextMessageProperties(), 3000, 3000));
        endTurn();
    }

    ~UploadBenchEnvironment()
    {
        // The store was given a pointer to the engine, so it goes first; resetting the engine then
        // takes the storage with it.
        delete m_store;
        m_engine.reset();
    }

    AttachmentFileStorage* store() const { return m_store; }
    AttachmentEngine* attachments() const { return m_engine->attachmentEngine(); }
    QString scratchPath(const QString& name) const { return m_dir.filePath(name); }

    // A new uploading attachment of that size and checksum.
    qint64 addAttachment(qint64 fileSize, const QByteArray& checksum)
    {
        // Ids start at 1 and come from the counter that fillForSweep() also advances, so uploads
        // and swept files never share one.
        const qint64 attachmentId = ++m_lastAttachmentId;
        m_storage->attachmentDao()->insertAttachment(
            Attachment(attachmentId, 10, 2, AttachmentState::UploadFromClientToServerInProgress,
                QStringLiteral("bench.bin"), fileSize, checksum, AttachmentProperties(), 500, 600));
        endTurn();
        return attachmentId;
    }

    // Lets the turn's transaction commit.
    static void endTurn() { QCoreApplication::processEvents(); }

    // Ready attachments with a one-byte file each, made once; false when a file cannot be written.
    bool fillForSweep()
    {
        // Both sweep benchmarks call this, and the library may call a benchmark function several
        // times while it looks for an iteration count; the flag keeps the 100,000 files from being
        // made again.
        if (m_isFilledForSweep) {
            return true;
        }
        // The ids are gathered so that all rows can be inserted and committed in one turn before
        // the first file is written.
        QList<qint64> attachmentIds;
        for (int i = 0; i < kSweptFiles; ++i) {
            attachmentIds.append(++m_lastAttachmentId);
            m_storage->attachmentDao()->insertAttachment(
                Attachment(attachmentIds.last(), 10, 2, AttachmentState::ReadyForDownloadFromServerToClient,
                    QStringLiteral("swept.bin"), 1, QByteArray(), AttachmentProperties(), 500, 600));
        }
        endTurn();
        for (const qint64 attachmentId : attachmentIds) {
            if (!m_store->writeAttachmentFile(attachmentId, "x")) {
                return false;
            }
        }
        // Set only after the last file is written, so a failed fill is not taken for a complete
        // one.
        m_isFilledForSweep = true;
        return true;
    }

private:
    // Declared first and so destroyed last: the folder is removed only after the engine, its
    // storage and the store are gone.
    QTemporaryDir m_dir;
    QObject m_server;
    std::unique_ptr<engine_impl::EngineImpl> m_engine;
    // Owned by the engine.
    Storage* m_storage = nullptr;
    AttachmentFileStorage* m_store = nullptr;
    qint64 m_lastAttachmentId = 0;
    bool m_isFilledForSweep = false;
};

// Benchmark functions receive only their State, so they reach the environment through this
// pointer. It is valid while main() runs the benchmarks.
UploadBenchEnvironment* environment = nullptr;

const QByteArray& uploadContent()
{
    // Built on the first call and kept for the whole process. Callers fetch it before their timed
    // loop, so making the 64 MiB is not measured.
    static const QByteArray content = patternBytes(kUploadSize);
    return content;
}

// Baseline of BM_StoreUpload: the same content cut into the same chunks, the size coming from the
// registered argument.
void BM_PlainFileWrite(benchmark::State& state)
{
    const qsizetype chunkSize = state.range(0);
    const QByteArray& content = uploadContent();
    const QString path = environment->scratchPath(QStringLiteral("plain.bin"));
    for (auto _ : state) {
        QFile file(path);
        // Unbuffered, so each chunk is handed to the system by its own write instead of being
        // gathered in QFile's buffer. This mode does not truncate, but the file is removed after
        // each iteration, so each one starts with a new file.
        if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
            state.SkipWithError("cannot open the file");
            return;
        }
        for (qint64 offset = 0; offset < content.size(); offset += chunkSize) {
            // The chunk is cut out with mid() inside the timed part, as in BM_StoreUpload, so both
            // sides pay for it.
            const QByteArray chunk = content.mid(offset, chunkSize);
            // A short write counts as a failure too, since write() returns the number of bytes
            // taken, or -1.
            if (file.write(chunk) != chunk.size() || !file.flush()) {
                state.SkipWithError("cannot write the file");
                return;
            }
        }
        file.close();
        state.PauseTiming();
        QFile::remove(path);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * content.size());
}

// The declared size is one byte more than the upload, so no verification starts.
void BM_StoreUpload(benchmark::State& state)
{
    const qsizetype chunkSize = state.range(0);
    const QByteArray& content = uploadContent();
    for (auto _ : state) {
        state.PauseTiming();
        // The row and its commit are prepared while the clock is stopped; the timed part holds
        // only the chunk calls.
        const qint64 attachmentId = environment->addAttachment(content.size() + 1, QByteArray());
        state.ResumeTiming();
        // Offsets are contiguous from 0: with 64 KiB chunks they run 0, 65536 and so on to
        // 67043328, where the last chunk ends at 67108864, one byte short of the declared size.
        for (qint64 offset = 0; offset < content.size(); offset += chunkSize) {
            if (environment->store()->appendAttachmentChunk(
                    attachmentId, offset, content.mid(offset, chunkSize), content.size() + 1)
                != AppendAttachmentChunkError::Ok) {
                state.SkipWithError("chunk refused");
                return;
            }
        }
        state.PauseTiming();
        // Deleting the attachment and running the event loop once are left out of the time, so the
        // next iteration starts with the previous turn ended.
        environment->attachments()->deleteAttachment(attachmentId);
        UploadBenchEnvironment::endTurn();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * content.size());
}

const QByteArray& verifiedContent()
{
    static const QByteArray content = patternBytes(kVerifiedSize);
    return content;
}

void BM_PlainSha1Of100MiB(benchmark::State& state)
{
    const QString path = environment->scratchPath(QStringLiteral("hashed.bin"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(verifiedContent()) != kVerifiedSize) {
        state.SkipWithError("cannot write the file");
        return;
    }
    // Closing writes out what QFile still buffers, so the loop below reads the complete file.
    file.close();
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    for (auto _ : state) {
        QFile input(path);
        if (!input.open(QIODevice::ReadOnly)) {
            state.SkipWithError("cannot open the file");
            return;
        }
        QCryptographicHash hash(QCryptographicHash::Sha1);
        qint64 length = 0;
        // read() gives 0 at the end and -1 on an error, and both end the loop. Only the bytes just
        // read are hashed, so a block that is not filled adds nothing stale.
        while ((length = input.read(block.data(), block.size())) > 0) {
            hash.addData(QByteArrayView(block.constData(), length));
        }
        benchmark::DoNotOptimize(hash.result());
    }
    QFile::remove(path);
    state.SetBytesProcessed(state.iterations() * kVerifiedSize);
}

// From the last chunk (one byte) to the verified state, the event loop running meanwhile.
void BM_StoreVerificationOf100MiB(benchmark::State& state)
{
    const QByteArray& content = verifiedContent();
    // Computed once outside the timing, with the same algorithm as the baseline. The attachment
    // must carry the real checksum, because the loop below waits for the verified state.
    const QByteArray checksum = QCryptographicHash::hash(content, QCryptographicHash::Sha1);
    for (auto _ : state) {
        state.PauseTiming();
        const qint64 attachmentId = environment->addAttachment(content.size(), checksum);
        // Everything but the last byte, 104857599 of 104857600, is put in place untimed, so the
        // measured part begins with the chunk that completes the file.
        if (!environment->store()->writeAttachmentFile(attachmentId, content.left(content.size() - 1))) {
            state.SkipWithError("cannot write the file");
            return;
        }
        state.ResumeTiming();
        if (environment->store()->appendAttachmentChunk(
                attachmentId, content.size() - 1, content.right(1), content.size())
            != AppendAttachmentChunkError::Ok) {
            state.SkipWithError("chunk refused");
            return;
        }
        // Each iteration has its own 60 seconds, so a verification that never succeeds ends in an
        // error instead of an endless loop.
        const QDeadlineTimer deadline(60000);
        while (environment->attachments()->attachmentByAttachmentId(attachmentId).attachmentState()
            != AttachmentState::ReadyForDownloadFromServerToClient) {
            if (deadline.hasExpired()) {
                state.SkipWithError("not verified within 60 s");
                return;
            }
            // Handles pending events between two looks at the state; the time limit of 5 ms lets
            // the deadline be checked again soon.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        state.PauseTiming();
        environment->attachments()->deleteAttachment(attachmentId);
        UploadBenchEnvironment::endTurn();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kVerifiedSize);
}

// The baseline of the sweep: every entry of the attachments folder's tree listed once.
void BM_PlainListingOf100000Files(benchmark::State& state)
{
    // Done before the loop, so making the files is not timed. Either sweep benchmark may be the
    // first to run, for instance under a filter, so each asks for it.
    if (!environment->fillForSweep()) {
        state.SkipWithError("cannot write the files");
        return;
    }
    for (auto _ : state) {
        int entries = 0;
        // This is the folder the store was created with. Hidden and system entries are included
        // and folders count too, while the dot entries are left out so that no folder is counted
        // more than once.
        QDirIterator it(environment->scratchPath(QStringLiteral("attachments")),
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++entries;
        }
        benchmark::DoNotOptimize(entries);
    }
}

// The start-up sweep over the same tree: every file belongs to a stored attachment and stays.
void BM_StoreSweepOf100000Files(benchmark::State& state)
{
    if (!environment->fillForSweep()) {
        state.SkipWithError("cannot write the files");
        return;
    }
    for (auto _ : state) {
        // The sweep itself is timed here, inside the condition. Any removal would mean that a
        // stored attachment lost its file and that later iterations sweep a smaller tree, so it
        // ends the run.
        if (environment->store()->removeFilesWithoutAttachment() != 0) {
            state.SkipWithError("a stored file was removed");
            return;
        }
    }
}

// Prints the table as usual, then each store figure over its baseline (real time).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Failed runs and aggregates such as mean or median are left out. With repetitions,
            // runs of the same name overwrite each other and the last one stays.
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
                m_realTime[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-44s %s\n", "ratio (real time)", "store / baseline");
        // The keys must equal the names the library builds from the registrations in main():
        // function, argument, fixed iteration count, then real_time. A change to Arg, Iterations
        // or UseRealTime there needs the same change here, or the pair silently drops out of the
        // ratios.
        const std::pair<const char*, const char*> pairs[] = {
            { "BM_StoreUpload/65536/real_time", "BM_PlainFileWrite/65536/real_time" },
            { "BM_StoreUpload/1048576/real_time", "BM_PlainFileWrite/1048576/real_time" },
            { "BM_StoreVerificationOf100MiB/iterations:5/real_time", "BM_PlainSha1Of100MiB/iterations:5/real_time" },
            { "BM_StoreSweepOf100000Files/real_time", "BM_PlainListingOf100000Files/real_time" },
        };
        for (const auto& [store, baseline] : pairs) {
            // A pair is printed only when both runs were recorded, so a filtered or failed
            // benchmark leaves out its line. Both times are per iteration and in milliseconds, so
            // a ratio of 1.5 means the store took half as long again as the baseline.
            if (m_realTime.contains(store) && m_realTime.contains(baseline) && m_realTime.at(baseline) > 0) {
                std::printf("%-44s %.3g\n", store, m_realTime.at(store) / m_realTime.at(baseline));
            }
        }
    }

private:
    std::map<std::string, double> m_realTime;
};

} // namespace

int main(int argc, char** argv)
{
    // The store and the hash calculator log every released file and progress step.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    // Created before the environment, which already runs the event loop in its constructor, and
    // destroyed after it.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize() has taken out the flags it knows; anything left ends the program before a
    // database is created.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    UploadBenchEnvironment env;
    environment = &env;
    // Registered at run time, each baseline beside its store benchmark. Real time is used because
    // CPU time of the calling thread would miss waiting and work done on other threads.
    for (const int chunkSize : { 64 * 1024, 1024 * 1024 }) {
        benchmark::RegisterBenchmark("BM_PlainFileWrite", BM_PlainFileWrite)
            ->Arg(chunkSize)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark("BM_StoreUpload", BM_StoreUpload)
            ->Arg(chunkSize)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("BM_PlainSha1Of100MiB", BM_PlainSha1Of100MiB)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(5);
    // A fixed count of 5 spares the trial runs that would otherwise look for a suitable number,
    // each iteration preparing a 100 MiB file.
    benchmark::RegisterBenchmark("BM_StoreVerificationOf100MiB", BM_StoreVerificationOf100MiB)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(5);
    benchmark::RegisterBenchmark("BM_PlainListingOf100000Files", BM_PlainListingOf100000Files)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_StoreSweepOf100000Files", BM_StoreSweepOf100000Files)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The environment is destroyed when main() returns, so the pointer is cleared first.
    environment = nullptr;
    return 0;
}
