// SHA-1 of a 256 MiB file through the file hash calculator, for comparison with
// `sha1sum` on the same (cached) file. Set PELGAR_BENCH_KEEP_FILE=1 to keep the file
// and print its path.
#include "FileHashCalculator.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr qint64 kFileSize = 256LL * 1024 * 1024;

bool writeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    QByteArray chunk(1024 * 1024, Qt::Uninitialized);
    for (qint64 written = 0; written < kFileSize; written += chunk.size()) {
        char* data = chunk.data();
        for (int i = 0; i < chunk.size(); ++i) {
            data[i] = char((written + i) * 2654435761u >> 13);
        }
        if (file.write(chunk) != chunk.size()) {
            return false;
        }
    }
    return true;
}

void BM_FileHashCalculatorSha1(benchmark::State& state)
{
    QTemporaryDir dir;
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("PELGAR_BENCH_KEEP_FILE"));
    const QString path = dir.filePath(QStringLiteral("hash-bench.bin"));
    if (!dir.isValid() || !writeFile(path)) {
        state.SkipWithError("cannot write the test file");
        return;
    }
    if (!dir.autoRemove()) {
        std::printf("file: %s\n", qPrintable(path));
    }
    for (auto _ : state) {
        FileHashCalculator calculator(QCryptographicHash::Sha1, path, 0, -1);
        QEventLoop loop;
        QObject::connect(&calculator, &FileHashCalculator::finished, &loop, &QEventLoop::quit);
        calculator.start();
        loop.exec();
        if (calculator.error() != FileHashCalculatorError::NoError) {
            state.SkipWithError("hashing failed");
            return;
        }
        benchmark::DoNotOptimize(calculator.result());
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_FileHashCalculatorSha1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    // The calculator reports through the event loop, and its debug lines would swamp the report.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
