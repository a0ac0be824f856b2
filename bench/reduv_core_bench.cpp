// Framing and argument-list decoding costs. Every benchmark times its own work and, in the
// same iteration, a memcpy of the same bytes; it reports both per unit and their ratio
// ("x_memcpy"), so a noisy machine shifts both figures alike.
#include "ArgList.h"
#include "DataFrame.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

namespace {

constexpr qint32 kMaxFrame = 8388608;
constexpr qsizetype kSocketRead = 1460; // one TCP segment's payload

using BenchClock = std::chrono::steady_clock;

double nanosecondsSince(BenchClock::time_point start)
{
    return std::chrono::duration<double, std::nano>(BenchClock::now() - start).count();
}

// Runs prepare() untimed, then work() timed, then a memcpy of `bytes` timed on its own.
// `units` is what one iteration processes (items or bytes); the counters are per unit.
template <typename Prepare, typename Work>
void runAgainstMemcpy(benchmark::State& state, const QByteArray& bytes, double units, Prepare prepare, Work work)
{
    QByteArray copy(bytes.size(), Qt::Uninitialized);
    double workNs = 0;
    double copyNs = 0;
    for (auto _ : state) {
        prepare();
        const auto workStart = BenchClock::now();
        work();
        const double workTime = nanosecondsSince(workStart);
        const auto copyStart = BenchClock::now();
        std::memcpy(copy.data(), bytes.constData(), size_t(bytes.size()));
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        copyNs += nanosecondsSince(copyStart);
        workNs += workTime;
        state.SetIterationTime(workTime / 1e9);
    }
    const double total = units * double(state.iterations());
    state.counters["ns_per_unit"] = workNs / total;
    state.counters["memcpy_ns_per_unit"] = copyNs / total;
    state.counters["x_memcpy"] = copyNs > 0 ? workNs / copyNs : 0;
}

template <typename Work>
void runAgainstMemcpy(benchmark::State& state, const QByteArray& bytes, double units, Work work)
{
    runAgainstMemcpy(
        state, bytes, units, [] {}, work);
}

// --- ArgList -------------------------------------------------------------------------

QByteArray thousandItems()
{
    ArgList list;
    for (int i = 0; i < 250; ++i) {
        list.appendInt32(i);
        list.appendInt64(qint64(i) << 40);
        list.appendString(QStringLiteral("item %1").arg(i));
        list.appendBool(i % 2 == 0);
    }
    return list.toByteArray();
}

// Bool items only: the most items a body of this size can hold.
QByteArray smallestItems(qsizetype bodySize)
{
    ArgList list;
    for (qsizetype i = 0; i < bodySize / 2; ++i) {
        list.appendBool(i % 3 == 0);
    }
    return list.toByteArray();
}

void parseItems(benchmark::State& state, const QByteArray& bytes)
{
    ArgList probe;
    if (!ArgList::fromByteArray(bytes, &probe)) {
        state.SkipWithError("body does not parse");
        return;
    }
    const double items = double(probe.count());
    runAgainstMemcpy(state, bytes, items, [&] {
        ArgList list;
        benchmark::DoNotOptimize(ArgList::fromByteArray(bytes, &list));
        benchmark::DoNotOptimize(list.count());
    });
}

// Units: items.
void BM_ArgListParse1000Items(benchmark::State& state)
{
    parseItems(state, thousandItems());
}
BENCHMARK(BM_ArgListParse1000Items)->UseManualTime();

// Units: items; the body is state.range(0) bytes of Bool items.
void BM_ArgListParseSmallestItems(benchmark::State& state)
{
    parseItems(state, smallestItems(state.range(0)));
}
BENCHMARK(BM_ArgListParseSmallestItems)->Arg(64 * 1024)->Arg(kMaxFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Parsing and reading one 8 MiB item. Units: bytes.
void BM_ArgListParseAndRead8MiB(benchmark::State& state)
{
    ArgList list;
    list.appendInt32(1);
    list.appendByteArray(QByteArray(8 * 1024 * 1024, 'b'));
    const QByteArray bytes = list.toByteArray();
    runAgainstMemcpy(state, bytes, double(bytes.size()), [&] {
        ArgList parsed;
        ArgList::fromByteArray(bytes, &parsed);
        QByteArray item;
        parsed.getByteArray(1, &item);
        benchmark::DoNotOptimize(item.constData());
    });
}
BENCHMARK(BM_ArgListParseAndRead8MiB)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A text of a body of state.range(0) bytes of Bool items. Units: body bytes.
template <typename Text> void textOfSmallestItems(benchmark::State& state, Text text)
{
    const QByteArray bytes = smallestItems(state.range(0));
    ArgList list;
    ArgList::fromByteArray(bytes, &list);
    runAgainstMemcpy(state, bytes, double(bytes.size()), [&] { benchmark::DoNotOptimize(text(list).constData()); });
}

// The whole text form.
void BM_ArgListText(benchmark::State& state)
{
    textOfSmallestItems(state, [](const ArgList& list) { return list.toString(); });
}
BENCHMARK(BM_ArgListText)->Arg(64 * 1024)->Arg(kMaxFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The text a refused message logs.
void BM_ArgListLogText(benchmark::State& state)
{
    textOfSmallestItems(state, [](const ArgList& list) { return list.toLogString(); });
}
BENCHMARK(BM_ArgListLogText)->Arg(64 * 1024)->Arg(kMaxFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

// --- DataFrame -----------------------------------------------------------------------

QByteArray framedStream(int frames, qsizetype payloadSize)
{
    QByteArray payload(payloadSize, Qt::Uninitialized);
    for (qsizetype i = 0; i < payloadSize; ++i) {
        payload[i] = char(i * 131 + 7);
    }
    const QByteArray one = DataFrame(payload).toByteArray();
    QByteArray all;
    all.reserve(one.size() * frames);
    for (int i = 0; i < frames; ++i) {
        all.append(one);
    }
    return all;
}

// Feeds `stream` in reads of `readSize` bytes, taking frames after each read as a
// connection does. Returns the frames taken; `largestBuffer` is the most the buffer held.
int feed(const QByteArray& stream, qsizetype readSize, qsizetype* largestBuffer)
{
    QByteArray buffer;
    int frames = 0;
    *largestBuffer = 0;
    for (qsizetype at = 0; at < stream.size(); at += readSize) {
        buffer.append(stream.constData() + at, qMin(readSize, stream.size() - at));
        *largestBuffer = qMax(*largestBuffer, buffer.size());
        while (!DataFrame::readFrom(&buffer, kMaxFrame).isNull()) {
            ++frames;
        }
    }
    return frames;
}

// state.range(0) frames of 100 bytes cut from one buffer. Units: bytes.
void BM_DataFrameReadFromOneBuffer(benchmark::State& state)
{
    const int frames = int(state.range(0));
    const QByteArray all = framedStream(frames, 100);
    QByteArray buffer;
    runAgainstMemcpy(
        state, all, double(all.size()),
        [&] {
            buffer = all;
            buffer.detach();
        },
        [&] {
            int count = 0;
            while (!DataFrame::readFrom(&buffer, kMaxFrame).isNull()) {
                ++count;
            }
            if (count != frames) {
                state.SkipWithError("lost frames");
            }
        });
}
BENCHMARK(BM_DataFrameReadFromOneBuffer)->Arg(20000)->Arg(200000)->UseManualTime()->Unit(benchmark::kMillisecond);

// Frames of state.range(0) bytes arriving in socket-sized reads. Units: bytes.
void BM_DataFrameSmallReads(benchmark::State& state)
{
    const qsizetype payloadSize = state.range(0);
    const int frames = int(qMax<qsizetype>(1, 4 * 1024 * 1024 / (payloadSize + DataFrame::kHeaderSize)));
    const QByteArray all = framedStream(frames, payloadSize);
    qsizetype largest = 0;
    runAgainstMemcpy(state, all, double(all.size()), [&] {
        if (feed(all, kSocketRead, &largest) != frames) {
            state.SkipWithError("lost frames");
        }
    });
    state.counters["largest_buffer"] = double(largest);
}
BENCHMARK(BM_DataFrameSmallReads)
    ->Arg(100)
    ->Arg(64 * 1024)
    ->Arg(kMaxFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// 4 MiB without any signature arriving in socket-sized reads. Units: bytes.
void BM_DataFrameGarbage(benchmark::State& state)
{
    QByteArray garbage(4 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < garbage.size(); ++i) {
        garbage[i] = char('a' + i % 23);
    }
    qsizetype largest = 0;
    runAgainstMemcpy(state, garbage, double(garbage.size()), [&] {
        if (feed(garbage, kSocketRead, &largest) != 0) {
            state.SkipWithError("a frame out of garbage");
        }
    });
    state.counters["largest_buffer"] = double(largest);
}
BENCHMARK(BM_DataFrameGarbage)->UseManualTime()->Unit(benchmark::kMillisecond);

// The payload checksum of state.range(0) bytes. Units: bytes.
void BM_DataFrameChecksum(benchmark::State& state)
{
    QByteArray payload(state.range(0), Qt::Uninitialized);
    for (qsizetype i = 0; i < payload.size(); ++i) {
        payload[i] = char(i * 131 + 7);
    }
    runAgainstMemcpy(
        state, payload, double(payload.size()), [&] { benchmark::DoNotOptimize(DataFrame::checksum(payload)); });
}
BENCHMARK(BM_DataFrameChecksum)->Arg(1460)->Arg(64 * 1024)->Arg(kMaxFrame)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
