// Cost of starting, stopping and querying one green timer among 100, 10,000 and 100,000
// running timers of one thread, against the same work on a bare std::multimap and on
// QTimers. The ratios to the baselines are printed after the table.
#include "GreenTimer.h"

#include <QCoreApplication>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Far enough ahead that no timer falls due while measuring (no event loop runs anyway),
// spread so that a restart lands anywhere in the schedule.
qint64 benchInterval(int index)
{
    return 600000 + (qint64(index) * 7919) % 600000;
}

qint64 benchNowMsec()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The running timers of the size being measured, kept between the runs the library makes
// of one benchmark (setting up 100,000 of them is the slow part). One size at a time: all
// of them share the thread's one schedule.
template <typename Timer> std::vector<std::unique_ptr<Timer>>& runningTimers(int count)
{
    static std::vector<std::unique_ptr<Timer>> timers;
    if (int(timers.size()) != count) {
        for (auto& timer : timers) {
            timer->stop();
        }
        timers.clear();
        timers.reserve(count);
        for (int i = 0; i < count; ++i) {
            timers.push_back(std::make_unique<Timer>());
            timers.back()->start(int(benchInterval(i)));
        }
    }
    return timers;
}

// One operation per iteration, on the running timers in turn.
template <typename Timer, typename Operation> void eachInTurn(benchmark::State& state, Operation operation)
{
    auto& timers = runningTimers<Timer>(int(state.range(0)));
    size_t next = 0;
    for (auto _ : state) {
        operation(*timers[next]);
        next = next + 1 == timers.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_GreenTimerRestart(benchmark::State& state)
{
    eachInTurn<GreenTimer>(state, [](GreenTimer& timer) { timer.start(); });
}

void BM_GreenTimerStopStart(benchmark::State& state)
{
    eachInTurn<GreenTimer>(state, [](GreenTimer& timer) {
        timer.stop();
        timer.start();
    });
}

void BM_GreenTimerIsActive(benchmark::State& state)
{
    eachInTurn<GreenTimer>(state, [](GreenTimer& timer) { benchmark::DoNotOptimize(timer.isActive()); });
}

// The least a restart can cost: one clock reading, an erase and an ordered insertion.
void BM_MultimapRestart(benchmark::State& state)
{
    const int count = int(state.range(0));
    std::multimap<qint64, int> schedule;
    std::vector<std::multimap<qint64, int>::iterator> positions;
    positions.reserve(count);
    for (int i = 0; i < count; ++i) {
        positions.push_back(schedule.emplace(benchNowMsec() + benchInterval(i), i));
    }
    size_t next = 0;
    for (auto _ : state) {
        schedule.erase(positions[next]);
        const qint64 deadline = benchNowMsec() + benchInterval(int(next));
        positions[next] = schedule.emplace_hint(schedule.lower_bound(deadline), deadline, int(next));
        next = next + 1 == positions.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_QTimerRestart(benchmark::State& state)
{
    eachInTurn<QTimer>(state, [](QTimer& timer) { timer.start(); });
}

// Prints the table as usual, then every green-timer figure over its baselines.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
                m_nsPerOp[run.benchmark_name()] = run.GetAdjustedCPUTime();
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-32s %14s %14s\n", "ratio (cpu time)", "/ multimap", "/ QTimer");
        for (const char* name : { "BM_GreenTimerRestart", "BM_GreenTimerStopStart", "BM_GreenTimerIsActive" }) {
            for (const char* count : { "100", "10000", "100000" }) {
                const std::string key = std::string(name) + "/" + count;
                if (!m_nsPerOp.contains(key)) {
                    continue;
                }
                std::printf("%-32s %14s %14s\n", key.c_str(),
                    ratioText(key, std::string("BM_MultimapRestart/") + count).c_str(),
                    ratioText(key, std::string("BM_QTimerRestart/") + count).c_str());
            }
        }
    }

private:
    std::string ratioText(const std::string& key, const std::string& baseline) const
    {
        const auto found = m_nsPerOp.find(baseline);
        if (found == m_nsPerOp.end() || found->second <= 0) {
            return "-";
        }
        char text[32];
        std::snprintf(text, sizeof text, "%.3g", m_nsPerOp.at(key) / found->second);
        return text;
    }

    std::map<std::string, double> m_nsPerOp;
};

} // namespace

int main(int argc, char** argv)
{
    // QTimers need the thread's event dispatcher.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // Size by size, so that the timers of one size are set up once for all its benchmarks.
    for (const int count : { 100, 10000, 100000 }) {
        benchmark::RegisterBenchmark("BM_MultimapRestart", BM_MultimapRestart)->Arg(count);
        benchmark::RegisterBenchmark("BM_QTimerRestart", BM_QTimerRestart)->Arg(count);
        benchmark::RegisterBenchmark("BM_GreenTimerRestart", BM_GreenTimerRestart)->Arg(count);
        benchmark::RegisterBenchmark("BM_GreenTimerStopStart", BM_GreenTimerStopStart)->Arg(count);
        benchmark::RegisterBenchmark("BM_GreenTimerIsActive", BM_GreenTimerIsActive)->Arg(count);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    runningTimers<GreenTimer>(0);
    runningTimers<QTimer>(0);
    return 0;
}
