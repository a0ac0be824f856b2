// Peak heap of decoding a message body, per byte of body. This program replaces malloc and
// friends by counting wrappers around glibc's own allocator (Qt's byte arrays and lists
// allocate with malloc, not operator new), so it lives apart from the timing benchmarks.
// The baseline is one copy of the body, which costs exactly one byte per byte.
#include "ArgList.h"
#include "ArgReader.h"
#include "DataFrame.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstring>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace {

std::atomic<qint64> heapInUse { 0 };
std::atomic<qint64> heapPeak { 0 };

void countAllocated(void* pointer)
{
    if (pointer != nullptr) {
        const qint64 now = heapInUse.fetch_add(qint64(malloc_usable_size(pointer)), std::memory_order_relaxed)
            + qint64(malloc_usable_size(pointer));
        qint64 peak = heapPeak.load(std::memory_order_relaxed);
        while (now > peak && !heapPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) { }
    }
}

void countFreed(void* pointer)
{
    if (pointer != nullptr) {
        heapInUse.fetch_sub(qint64(malloc_usable_size(pointer)), std::memory_order_relaxed);
    }
}

} // namespace

extern "C" {

void* malloc(size_t size)
{
    void* pointer = __libc_malloc(size);
    countAllocated(pointer);
    return pointer;
}

void* calloc(size_t count, size_t size)
{
    void* pointer = __libc_calloc(count, size);
    countAllocated(pointer);
    return pointer;
}

void* realloc(void* pointer, size_t size)
{
    countFreed(pointer);
    void* moved = __libc_realloc(pointer, size);
    countAllocated(moved != nullptr ? moved : (size != 0 ? pointer : nullptr));
    return moved;
}

void free(void* pointer)
{
    countFreed(pointer);
    __libc_free(pointer);
}

void* memalign(size_t alignment, size_t size)
{
    void* pointer = __libc_memalign(alignment, size);
    countAllocated(pointer);
    return pointer;
}

void* aligned_alloc(size_t alignment, size_t size)
{
    return memalign(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size)
{
    void* pointer = memalign(alignment, size);
    if (pointer == nullptr) {
        return ENOMEM;
    }
    *result = pointer;
    return 0;
}

} // extern "C"

namespace {

constexpr qint32 kMaxFrame = 8388608;

// Runs work() once per iteration and reports the most heap it held above what was in use
// before, per byte of body, next to the same figure for one copy of the body.
template <typename Prepare, typename Work>
void measurePeakHeap(benchmark::State& state, const QByteArray& body, Prepare prepare, Work work)
{
    qint64 worst = 0;
    qint64 worstCopy = 0;
    for (auto _ : state) {
        prepare();
        heapPeak.store(heapInUse.load());
        qint64 before = heapInUse.load();
        work();
        worst = qMax(worst, heapPeak.load() - before);

        heapPeak.store(heapInUse.load());
        before = heapInUse.load();
        {
            QByteArray copy(body.constData(), body.size());
            benchmark::DoNotOptimize(copy.constData());
        }
        worstCopy = qMax(worstCopy, heapPeak.load() - before);
    }
    state.counters["peak_heap_per_body_byte"] = double(worst) / double(body.size());
    state.counters["copy_heap_per_body_byte"] = double(worstCopy) / double(body.size());
    state.counters["x_copy"] = worstCopy > 0 ? double(worst) / double(worstCopy) : 0;
}

template <typename Work> void measurePeakHeap(benchmark::State& state, const QByteArray& body, Work work)
{
    measurePeakHeap(
        state, body, [] {}, work);
}

// An 8 MiB body of Bool items, the smallest there are.
QByteArray smallestItemsBody()
{
    QByteArray body(kMaxFrame, Qt::Uninitialized);
    for (qsizetype i = 0; i < body.size(); i += 2) {
        body[i] = char(1); // Bool
        body[i + 1] = char(i % 3 == 0);
    }
    return body;
}

void BM_ArgListFromByteArrayPeakHeap(benchmark::State& state)
{
    const QByteArray body = smallestItemsBody();
    measurePeakHeap(state, body, [&] {
        ArgList list;
        if (!ArgList::fromByteArray(body, &list)) {
            state.SkipWithError("body does not parse");
        }
        benchmark::DoNotOptimize(list.count());
    });
}
BENCHMARK(BM_ArgListFromByteArrayPeakHeap)->Unit(benchmark::kMillisecond);

// What a message reader holds: the reader's own list of the body.
void BM_ArgReaderFromBytesPeakHeap(benchmark::State& state)
{
    const QByteArray body = smallestItemsBody();
    measurePeakHeap(state, body, [&] {
        ArgReader reader(body);
        benchmark::DoNotOptimize(reader.readBool());
    });
}
BENCHMARK(BM_ArgReaderFromBytesPeakHeap)->Unit(benchmark::kMillisecond);

// Cutting the body's frame from a connection buffer and parsing it.
void BM_FrameAndParsePeakHeap(benchmark::State& state)
{
    const QByteArray body = smallestItemsBody();
    const QByteArray framed = DataFrame(body).toByteArray();
    QByteArray buffer;
    auto receive = [&] {
        buffer = framed;
        buffer.detach(); // the connection's own buffer, filled before decoding starts
    };
    measurePeakHeap(state, body, receive, [&] {
        const DataFrame frame = DataFrame::readFrom(&buffer, kMaxFrame);
        ArgList list;
        if (!ArgList::fromByteArray(frame.data(), &list)) {
            state.SkipWithError("body does not parse");
        }
        benchmark::DoNotOptimize(list.count());
    });
}
BENCHMARK(BM_FrameAndParsePeakHeap)->Unit(benchmark::kMillisecond);

// The text a refused message logs for that body, and the whole text form.
template <typename Text> void measureTextPeakHeap(benchmark::State& state, Text text)
{
    const QByteArray body = smallestItemsBody();
    ArgList list;
    ArgList::fromByteArray(body, &list);
    measurePeakHeap(state, body, [&] { benchmark::DoNotOptimize(text(list).constData()); });
}

void BM_ArgListLogTextPeakHeap(benchmark::State& state)
{
    measureTextPeakHeap(state, [](const ArgList& list) { return list.toLogString(); });
}
BENCHMARK(BM_ArgListLogTextPeakHeap)->Unit(benchmark::kMillisecond);

void BM_ArgListTextPeakHeap(benchmark::State& state)
{
    measureTextPeakHeap(state, [](const ArgList& list) { return list.toString(); });
}
BENCHMARK(BM_ArgListTextPeakHeap)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
