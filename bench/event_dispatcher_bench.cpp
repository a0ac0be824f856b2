// What a socket worker thread's event loop costs per event and per idle socket held. One thread
// holds N idle descriptors (eventfds nobody writes) and a few active sockets that echo one byte;
// the benchmark thread writes a byte to every active socket and reads the echoes. Side by side
// in one run, with 0 and 19,500 idle descriptors:
//   epoll: our epoll event dispatcher on a QThread, a QSocketNotifier per descriptor;
//   qt: Qt's default dispatcher for threads, the same notifiers;
//   bare: a plain epoll loop on a std::thread, no Qt at all (the baseline).
// Figures: wall and process CPU time per echoed byte, and the CPU share of holding the idle
// descriptors for one second with a 50 ms tick running (as the green timers' tick does).
// The ratios to the bare loop, and of 19,500 idle to none, are printed after the table.
#include "EpollEventDispatcher.h"
#include "TcpListener.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kActive = 8;
constexpr int kTickMsec = 50;

enum Kind { Epoll, QtDefault, Bare };
const char* const kKindNames[] = { "epoll", "qt", "bare" };

std::map<std::string, double> g_figures;

double processCpuNsec()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

void echoOnce(int fd)
{
    char byte = 0;
    if (::read(fd, &byte, 1) == 1) {
        (void)!::write(fd, &byte, 1);
    }
}

// The idle descriptors, the active socket pairs (ours on the loop, the peer here) and the loop.
class Loop {
public:
    Loop(Kind kind, int idleCount)
        : m_kind(kind)
    {
        for (int i = 0; i < idleCount; ++i) {
            const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
            if (fd < 0) {
                std::perror("eventfd");
                std::abort();
            }
            m_idle.push_back(fd);
        }
        for (int i = 0; i < kActive; ++i) {
            int pair[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
                std::perror("socketpair");
                std::abort();
            }
            m_ours.push_back(pair[0]);
            m_peers.push_back(pair[1]);
        }
        if (kind == Bare) {
            startBare();
        } else {
            startQt();
        }
    }

    ~Loop()
    {
        if (m_kind == Bare) {
            const quint64 one = 1;
            (void)!::write(m_stopFd, &one, sizeof(one));
            m_bareThread.join();
            ::close(m_stopFd);
        } else {
            QMetaObject::invokeMethod(
                m_context, [this] { delete m_context; }, Qt::BlockingQueuedConnection);
            m_thread.quit();
            m_thread.wait();
        }
        for (const auto* fds : { &m_idle, &m_ours, &m_peers }) {
            for (const int fd : *fds) {
                ::close(fd);
            }
        }
    }

    // One byte to every active socket and its echo back.
    void roundTrip()
    {
        for (const int peer : m_peers) {
            const char byte = 'x';
            (void)!::write(peer, &byte, 1);
        }
        for (const int peer : m_peers) {
            char byte = 0;
            (void)!::read(peer, &byte, 1);
        }
    }

private:
    void startQt()
    {
        if (m_kind == Epoll) {
            m_thread.setEventDispatcher(new EpollEventDispatcher);
        }
        m_thread.start();
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            m_context,
            [this] {
                for (const int fd : m_idle) {
                    new QSocketNotifier(fd, QSocketNotifier::Read, m_context);
                }
                for (const int fd : m_ours) {
                    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, m_context);
                    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [fd] { echoOnce(fd); });
                }
                auto* tick = new QTimer(m_context);
                tick->start(kTickMsec);
            },
            Qt::BlockingQueuedConnection);
    }

    void startBare()
    {
        m_stopFd = eventfd(0, EFD_CLOEXEC);
        const int epollFd = epoll_create1(EPOLL_CLOEXEC);
        auto watch = [epollFd](int fd, quint64 tag) {
            epoll_event event {};
            event.events = EPOLLIN;
            event.data.u64 = tag;
            epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event);
        };
        watch(m_stopFd, quint64(-1));
        for (const int fd : m_idle) {
            watch(fd, quint64(fd));
        }
        for (const int fd : m_ours) {
            watch(fd, quint64(fd));
        }
        m_bareThread = std::thread([epollFd] {
            epoll_event events[256];
            for (;;) {
                // The tick's wake-ups, as the Qt loops have them.
                const int count = epoll_wait(epollFd, events, 256, kTickMsec);
                for (int i = 0; i < count; ++i) {
                    if (events[i].data.u64 == quint64(-1)) {
                        ::close(epollFd);
                        return;
                    }
                    echoOnce(int(events[i].data.u64));
                }
            }
        });
    }

    const Kind m_kind;
    std::vector<int> m_idle;
    std::vector<int> m_ours;
    std::vector<int> m_peers;
    QThread m_thread;
    QObject* m_context = nullptr;
    std::thread m_bareThread;
    int m_stopFd = -1;
};

std::string figureName(const char* what, Kind kind, int idle)
{
    return std::string(what) + "/" + kKindNames[kind] + "/" + std::to_string(idle);
}

void BM_Echo(benchmark::State& state)
{
    const Kind kind = Kind(state.range(0));
    const int idle = int(state.range(1));
    Loop loop(kind, idle);
    loop.roundTrip();
    const double cpuBefore = processCpuNsec();
    for (auto _ : state) {
        loop.roundTrip();
    }
    const double events = double(state.iterations()) * kActive;
    state.SetItemsProcessed(qint64(events));
    const double cpuPerEvent = (processCpuNsec() - cpuBefore) / events;
    state.counters["cpu_ns_per_event"] = cpuPerEvent;
    state.SetLabel(kKindNames[kind]);
    g_figures[figureName("cpu_ns_per_event", kind, idle)] = cpuPerEvent;
}

void BM_HoldIdle(benchmark::State& state)
{
    const Kind kind = Kind(state.range(0));
    const int idle = int(state.range(1));
    Loop loop(kind, idle);
    loop.roundTrip();
    for (auto _ : state) {
        const double cpuBefore = processCpuNsec();
        const timespec second { 1, 0 };
        nanosleep(&second, nullptr);
        const double share = (processCpuNsec() - cpuBefore) / 1e9 * 100;
        state.counters["cpu_percent"] = share;
        g_figures[figureName("cpu_percent", kind, idle)] = share;
    }
    state.SetLabel(kKindNames[kind]);
}

void dispatcherArguments(benchmark::internal::Benchmark* benchmark)
{
    for (const int kind : { Epoll, QtDefault, Bare }) {
        for (const int idle : { 0, 19500 }) {
            benchmark->Args({ kind, idle });
        }
    }
}

BENCHMARK(BM_Echo)->Apply(dispatcherArguments)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_HoldIdle)->Apply(dispatcherArguments)->Iterations(1)->Unit(benchmark::kMillisecond);

void printRatio(const std::string& label, const std::string& ours, const std::string& baseline)
{
    const auto a = g_figures.find(ours);
    const auto b = g_figures.find(baseline);
    if (a != g_figures.end() && b != g_figures.end() && b->second > 0) {
        std::printf(
            "%-52s %10.1f vs %10.1f  ratio %7.2f\n", label.c_str(), a->second, b->second, a->second / b->second);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Room for the idle descriptors: the soft limit up to the hard one.
    TcpListener::raiseOpenFilesLimit();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nCPU ns per echoed byte, against the bare epoll loop:\n");
    for (const Kind kind : { Epoll, QtDefault }) {
        for (const int idle : { 0, 19500 }) {
            printRatio(std::string(kKindNames[kind]) + " vs bare, " + std::to_string(idle) + " idle",
                figureName("cpu_ns_per_event", kind, idle), figureName("cpu_ns_per_event", Bare, idle));
        }
    }
    std::printf("\nCPU ns per echoed byte, 19,500 idle against none:\n");
    for (const Kind kind : { Epoll, QtDefault, Bare }) {
        printRatio(
            kKindNames[kind], figureName("cpu_ns_per_event", kind, 19500), figureName("cpu_ns_per_event", kind, 0));
    }
    std::printf("\nCPU %% to hold 19,500 idle descriptors with a 50 ms tick, against the bare epoll loop:\n");
    for (const Kind kind : { Epoll, QtDefault }) {
        printRatio(kKindNames[kind], figureName("cpu_percent", kind, 19500), figureName("cpu_percent", Bare, 19500));
    }
    return 0;
}
