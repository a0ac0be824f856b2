// Framing and argument-list decoding costs.
#include "ArgList.h"
#include "DataFrame.h"

#include <benchmark/benchmark.h>

namespace {

constexpr qint32 kMaxFrame = 8388608;

// 200,000 frames of 100 bytes cut from one buffer: must stay linear in the bytes.
void BM_DataFrameReadFromOneBuffer(benchmark::State& state)
{
    const int frames = int(state.range(0));
    const QByteArray one = DataFrame(QByteArray(100, 'x')).toByteArray();
    QByteArray all;
    all.reserve(one.size() * frames);
    for (int i = 0; i < frames; ++i) {
        all.append(one);
    }
    for (auto _ : state) {
        QByteArray buffer = all;
        buffer.detach();
        int count = 0;
        while (!DataFrame::readFrom(&buffer, kMaxFrame).isNull()) {
            ++count;
        }
        if (count != frames) {
            state.SkipWithError("lost frames");
        }
    }
    state.SetBytesProcessed(state.iterations() * all.size());
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_DataFrameReadFromOneBuffer)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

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

void BM_ArgListParse1000Items(benchmark::State& state)
{
    const QByteArray bytes = thousandItems();
    for (auto _ : state) {
        ArgList list;
        benchmark::DoNotOptimize(ArgList::fromByteArray(bytes, &list));
        benchmark::DoNotOptimize(list.count());
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ArgListParse1000Items);

QByteArray largeItemBody()
{
    ArgList list;
    list.appendInt32(1);
    list.appendByteArray(QByteArray(8 * 1024 * 1024, 'b'));
    return list.toByteArray();
}

// Parsing and reading one 8 MiB item, against copying its bytes once.
void BM_ArgListParseAndRead8MiB(benchmark::State& state)
{
    const QByteArray bytes = largeItemBody();
    for (auto _ : state) {
        ArgList list;
        ArgList::fromByteArray(bytes, &list);
        QByteArray item;
        list.getByteArray(1, &item);
        benchmark::DoNotOptimize(item.constData());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_ArgListParseAndRead8MiB)->Unit(benchmark::kMicrosecond);

void BM_Copy8MiB(benchmark::State& state)
{
    const QByteArray bytes = largeItemBody();
    for (auto _ : state) {
        QByteArray copy(bytes.constData() + 9, bytes.size() - 9);
        benchmark::DoNotOptimize(copy.constData());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_Copy8MiB)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
