// Media frame messages, the largest and most frequent ones, decoded and encoded beside a
// memcpy of the same bytes: how many copies' worth of work a frame costs on its way through
// the message layer. The ratios to memcpy are printed after the table.
//
// Decode is NetworkMessage::createFromByteArray of a whole payload; encode is
// NetworkMessage::toByteArray. The "FromArgs" / "ToArgs" rows leave out what the protocol
// core adds around the message class (cutting the body from the payload, putting the type in
// front of it); the "ViaItemBytes" rows do what a message would do that takes the frame item
// out as bytes first and writes the codec's bytes in as one item.
#include "ArgList.h"
#include "ScreenVideoFrameEvent.h"
#include "SvcVideoFrameEvent.h"
#include "SvcVideoFrameSerializer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace client_server_protocol;

// Three layers of a scalable frame, each twice the one below, totalling `bytes`.
SvcVideoFrame svcFrame(qsizetype bytes)
{
    // The layers are meant to weigh 1:2:4, so a seventh is the unit. The division rounds down and
    // the top layer takes what is left, which keeps the total exact: 102400 bytes give layers of
    // 14628, 29256 and 58516.
    const qsizetype base = bytes / 7;
    return SvcVideoFrame(7, true,
        { SvcVideoFrameLayer(QSize(320, 180), 1, QByteArray(base, 'a')),
            SvcVideoFrameLayer(QSize(640, 360), 2, QByteArray(2 * base, 'b')),
            SvcVideoFrameLayer(QSize(1280, 720), 3, QByteArray(bytes - 3 * base, 'c')) },
        QSize(1280, 720));
}

// Builds the event on the first call for a size and hands out the same one afterwards, so the
// benchmarks of one size work on the same message. The reference stays valid when other sizes are
// added, because a std::map doesn't move its elements.
const SvcVideoFrameEvent& svcEvent(qsizetype bytes)
{
    static std::map<qsizetype, SvcVideoFrameEvent> events;
    auto found = events.find(bytes);
    if (found == events.end()) {
        found = events.emplace(bytes, SvcVideoFrameEvent(11, 3, svcFrame(bytes))).first;
    }
    return found->second;
}

// Cached like svcEvent, but the frame is a single buffer with no layers.
const ScreenVideoFrameEvent& screenEvent(qsizetype bytes)
{
    static std::map<qsizetype, ScreenVideoFrameEvent> events;
    auto found = events.find(bytes);
    if (found == events.end()) {
        found = events.emplace(bytes, ScreenVideoFrameEvent(9, 3, QByteArray(bytes, 's'))).first;
    }
    return found->second;
}

// Turns the benchmark's argument from KiB into bytes: Arg(100) gives 102400.
qsizetype frameBytes(const benchmark::State& state)
{
    return qsizetype(state.range(0)) * 1024;
}

void decodeLoop(benchmark::State& state, const NetworkMessage& message)
{
    // Encoded once, ahead of the loop, so only decoding is timed.
    const QByteArray payload = message.toByteArray(false);
    for (auto _ : state) {
        // The caller owns the returned message. Its destruction at the end of each pass is part of
        // the measured time.
        std::unique_ptr<NetworkMessage> read(NetworkMessage::createFromByteArray(payload));
        if (!read) {
            state.SkipWithError("not read");
            // SkipWithError only marks the run as failed and doesn't leave the loop by itself. The
            // reporter then keeps the failed run out of the ratios.
            return;
        }
        benchmark::DoNotOptimize(read.get());
    }
    state.SetBytesProcessed(state.iterations() * payload.size());
}

void encodeLoop(benchmark::State& state, const NetworkMessage& message)
{
    // Outlives the loop because each payload is gone at the end of its pass; the throughput uses
    // the last one's size.
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray payload = message.toByteArray(false);
        benchmark::DoNotOptimize(payload.constData());
        size = payload.size();
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void BM_BaselineMemcpy(benchmark::State& state)
{
    const QByteArray payload = svcEvent(frameBytes(state)).toByteArray(false);
    // Left unfilled since the first memcpy overwrites all of it. One buffer serves every pass, so
    // this row has no allocation in it.
    QByteArray target(payload.size(), Qt::Uninitialized);
    for (auto _ : state) {
        std::memcpy(target.data(), payload.constData(), size_t(payload.size()));
        // Makes the compiler treat the copied bytes as used, or it could drop the copy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * payload.size());
}

// The same copy into a buffer allocated for it, as a decoded member needs one.
void BM_BaselineMemcpyNewBuffer(benchmark::State& state)
{
    const QByteArray payload = svcEvent(frameBytes(state)).toByteArray(false);
    for (auto _ : state) {
        // Building from pointer and length copies the bytes; copying the QByteArray itself would
        // only share its buffer.
        const QByteArray copy(payload.constData(), payload.size());
        benchmark::DoNotOptimize(copy.constData());
    }
    state.SetBytesProcessed(state.iterations() * payload.size());
}

void BM_DecodeSvcFrameEvent(benchmark::State& state)
{
    decodeLoop(state, svcEvent(frameBytes(state)));
}

void BM_DecodeSvcFrameEventFromArgs(benchmark::State& state)
{
    ArgList args;
    // Encodes the list and parses it back before timing, so the loop starts from arguments that
    // were read from bytes, as a received message's are.
    ArgList::fromByteArray(svcEvent(frameBytes(state)).toArgs().toByteArray(), &args);
    for (auto _ : state) {
        const SvcVideoFrameEvent event = SvcVideoFrameEvent::fromArgs(args);
        benchmark::DoNotOptimize(&event);
    }
    state.SetBytesProcessed(state.iterations() * args.toByteArray().size());
}

void BM_DecodeSvcFrameViaItemBytes(benchmark::State& state)
{
    ArgList args;
    ArgList::fromByteArray(svcEvent(frameBytes(state)).toArgs().toByteArray(), &args);
    for (auto _ : state) {
        QByteArray bytes;
        SvcVideoFrame frame;
        // Item 2 is the frame, after the two ids that BM_EncodeSvcFrameViaItemBytes appends first.
        // The ids aren't read in this row.
        args.getByteArray(2, &bytes);
        client_server_protocol_impl::SvcVideoFrameSerializer::fromByteArray(bytes, &frame);
        benchmark::DoNotOptimize(&frame);
    }
    state.SetBytesProcessed(state.iterations() * args.toByteArray().size());
}

void BM_EncodeSvcFrameEvent(benchmark::State& state)
{
    encodeLoop(state, svcEvent(frameBytes(state)));
}

void BM_EncodeSvcFrameEventToArgs(benchmark::State& state)
{
    const SvcVideoFrameEvent& event = svcEvent(frameBytes(state));
    qsizetype size = 0;
    for (auto _ : state) {
        const ArgList args = event.toArgs();
        benchmark::DoNotOptimize(&args);
        // Flattening the list to bytes is inside the loop, so this row times more than toArgs
        // alone.
        size = args.toByteArray().size();
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void BM_EncodeSvcFrameViaItemBytes(benchmark::State& state)
{
    const SvcVideoFrameEvent& event = svcEvent(frameBytes(state));
    qsizetype size = 0;
    for (auto _ : state) {
        ArgList args;
        // The order of the items matters: event id, sender, then the frame at index 2, where the
        // decoding row looks for it.
        args.appendInt64(event.svcVideoFrameEventId());
        args.appendInt64(event.senderUserId());
        args.appendByteArray(client_server_protocol_impl::SvcVideoFrameSerializer::toByteArray(event.svcVideoFrame()));
        benchmark::DoNotOptimize(&args);
        size = args.toByteArray().size();
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void BM_DecodeScreenFrameEvent(benchmark::State& state)
{
    decodeLoop(state, screenEvent(frameBytes(state)));
}

void BM_EncodeScreenFrameEvent(benchmark::State& state)
{
    encodeLoop(state, screenEvent(frameBytes(state)));
}

// Frame sizes in KiB.
#define MEDIA_FRAME_SIZES ->Arg(100)->Arg(1024)
// The argument becomes part of the reported name, as in "BM_BaselineMemcpy/100".
// MemcpyRatioReporter finds its baseline by that name, so this benchmark needs every size the
// others use.
BENCHMARK(BM_BaselineMemcpy) MEDIA_FRAME_SIZES;
BENCHMARK(BM_BaselineMemcpyNewBuffer) MEDIA_FRAME_SIZES;
BENCHMARK(BM_DecodeSvcFrameEvent) MEDIA_FRAME_SIZES;
BENCHMARK(BM_DecodeSvcFrameEventFromArgs) MEDIA_FRAME_SIZES;
BENCHMARK(BM_DecodeSvcFrameViaItemBytes) MEDIA_FRAME_SIZES;
BENCHMARK(BM_EncodeSvcFrameEvent) MEDIA_FRAME_SIZES;
BENCHMARK(BM_EncodeSvcFrameEventToArgs) MEDIA_FRAME_SIZES;
BENCHMARK(BM_EncodeSvcFrameViaItemBytes) MEDIA_FRAME_SIZES;
BENCHMARK(BM_DecodeScreenFrameEvent) MEDIA_FRAME_SIZES;
BENCHMARK(BM_EncodeScreenFrameEvent) MEDIA_FRAME_SIZES;
#undef MEDIA_FRAME_SIZES

// Collects CPU times while the usual table is printed and works out the ratios at the end, when
// the baselines are sure to be known.
class MemcpyRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Failed runs and aggregates such as mean or median are left out. Repetitions under
            // one name overwrite each other, so the last one counts.
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
                m_nsPerOp[run.benchmark_name()] = run.GetAdjustedCPUTime();
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-40s %10s\n", "ratio (cpu time)", "/ memcpy");
        for (const auto& [name, nsPerOp] : m_nsPerOp) {
            // Takes the size suffix with its slash: "BM_DecodeScreenFrameEvent/1024" gives
            // "/1024". This relies on every benchmark here having an argument, since substr throws
            // when no slash is found.
            const std::string size = name.substr(name.find('/'));
            const auto baseline = m_nsPerOp.find("BM_BaselineMemcpy" + size);
            // The slash in the prefix skips only the baseline itself and keeps
            // BM_BaselineMemcpyNewBuffer in the list. A row also drops out when its baseline
            // wasn't run, for instance because of a filter, or has no positive time to divide by.
            if (name.rfind("BM_BaselineMemcpy/", 0) == 0 || baseline == m_nsPerOp.end() || baseline->second <= 0) {
                continue;
            }
            // With 30000 ns against a baseline of 10000 ns this prints 3.00. Screen frames are
            // divided by the copy of the SVC payload of the same nominal size.
            std::printf("%-40s %10.2f\n", name.c_str(), nsPerOp / baseline->second);
        }
    }

private:
    std::map<std::string, double> m_nsPerOp;
};

} // namespace

int main(int argc, char** argv)
{
    // Removes the flags it knows from argv, so the check after it sees only what is left over.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    MemcpyRatioReporter reporter;
    // Calls the reporter's ReportRuns and Finalize, so the ratios are printed before it returns.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
