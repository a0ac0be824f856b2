#pragma once

// What the benchmarks that drive the real executable with crowds of native connections share:
// settings from the environment, the frames of a login, and a colleague on a thread of its own
// whose waits show how long the main thread was held.
#include "RawProtocolClient.h"
#include "ServerChildProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSslSocket>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace native_crowd {

constexpr quint16 kHandshakeRequest = 1;
constexpr quint16 kHandshakeResponse = 2;
constexpr quint16 kPingRequest = 3;
constexpr quint16 kLoginRequest = 7;
constexpr quint16 kLoginResponse = 8;
constexpr quint16 kUsersByUserIdsRequest = 99;
constexpr quint16 kUsersByUserIdsResponse = 100;

// A positive whole number from the environment, or the fallback.
inline int setting(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

// Thousands of connections need more descriptors than the usual soft limit of 1,024.
inline void raiseOpenFilesLimit()
{
    rlimit limit {};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

inline QByteArray nativeFrame(quint16 type, const raw_protocol::Items& body)
{
    return raw_protocol::frame(raw_protocol::payload(type, body));
}

// A desktop client's login with a password, request id 2.
inline raw_protocol::Items loginBody(const QString& userName, const QString& password)
{
    return raw_protocol::Items().int32(2).string(userName).string(password).int8(1).string(QString()).boolean(true);
}

// Serves this thread's events until the condition holds; false when the time ran out first.
template <typename Condition> bool serveUntil(const Condition& condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A desktop client logged in over TLS, or null when the server does not let it in.
inline std::unique_ptr<raw_protocol::Client> logIn(quint16 port, const QString& userName, const QString& password)
{
    auto client = std::make_unique<raw_protocol::Client>(port);
    client->send(kHandshakeRequest, nativeHandshakeBody(port));
    client->send(kLoginRequest, loginBody(userName, password));
    if (!client->waitFor(kHandshakeResponse) || !client->waitFor(kLoginResponse)) {
        return nullptr;
    }
    return client;
}

// Sets the process's peak resident memory back to what it holds now, so that the next reading of
// it is the peak since.
inline void resetPeakRssOf(qint64 processId)
{
    std::ofstream(QStringLiteral("/proc/%1/clear_refs").arg(processId).toStdString()) << "5";
}

// Where a connection of a crowd stands.
enum class ConnectionStage { Connecting, Greeting, LoggingIn, In, Silent, Gone };

// A TLS connection to the server that sends the handshake once encrypted; the caller reads it.
inline void openNativeConnection(
    QSslSocket* socket, quint16 port, ConnectionStage* stage, bool acceptsCompression = false)
{
    *stage = ConnectionStage::Greeting;
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    QObject::connect(socket, &QSslSocket::encrypted, [socket, port, acceptsCompression] {
        socket->write(nativeFrame(kHandshakeRequest, nativeHandshakeBody(port, acceptsCompression)));
    });
    socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
}

// The CPU time, user and system, that /proc gives in a stat file: a process's, or one thread's
// (/proc/<process>/task/<thread>/stat); 0 when it cannot be read.
inline double cpuSecondsOf(const QString& statPath)
{
    std::ifstream file(statPath.toStdString());
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The command's name, in parentheses, may hold spaces: the fields are counted after it.
    const size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(nameEnd + 2));
    std::string field;
    unsigned long long ticks = 0;
    // State is the 3rd field of the file, user and system time the 14th and 15th.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index >= 14) {
            ticks += std::stoull(field);
        }
    }
    return double(ticks) / double(sysconf(_SC_CLK_TCK));
}

// A login moved on by one frame (its type, then its body): the login request once the handshake
// is answered, In once the login is answered with success. Whether the connection has just come in.
inline bool stepLogin(QSslSocket* socket, ConnectionStage* stage, quint16 type, const char* body, qsizetype size,
    const QString& userName, const QString& password)
{
    if (type == kHandshakeResponse && *stage == ConnectionStage::Greeting) {
        *stage = ConnectionStage::LoggingIn;
        socket->write(nativeFrame(kLoginRequest, loginBody(userName, password)));
    } else if (type == kLoginResponse && *stage == ConnectionStage::LoggingIn) {
        // The status byte follows the request id's five bytes and its item type.
        if (size > 6 && body[6] == 0) {
            *stage = ConnectionStage::In;
            return true;
        }
    }
    return false;
}

// What a colleague on a thread of its own shares with the others: the thread, whether it got in
// or failed, and the longest wait it recorded since the last reading (and the median, since the
// last reading of that). A colleague class starts its body last in its constructor and stops it
// first in its destructor.
class ColleagueThread {
public:
    bool isIn() const { return m_isIn; }
    bool hasFailed() const { return m_hasFailed; }
    double takeLongestWaitMs() { return double(m_longestWaitNs.exchange(0)) / 1e6; }
    // The waits recorded so far, all told.
    qint64 answers() const { return m_answers; }
    double takeMedianWaitMs()
    {
        std::vector<qint64> waits;
        {
            const std::lock_guard<std::mutex> lock(m_waitsMutex);
            waits.swap(m_waitsNs);
        }
        if (waits.empty()) {
            return 0;
        }
        const auto middle = waits.begin() + std::ptrdiff_t(waits.size() / 2);
        std::nth_element(waits.begin(), middle, waits.end());
        return double(*middle) / 1e6;
    }

protected:
    void start(std::function<void()> body)
    {
        m_thread.reset(QThread::create(std::move(body)));
        m_thread->start();
    }
    void stop()
    {
        m_isStopping = true;
        if (m_thread) {
            m_thread->wait();
        }
    }
    bool isStopping() const { return m_isStopping; }
    void recordWait(qint64 waitedNs)
    {
        qint64 longest = m_longestWaitNs.load();
        while (waitedNs > longest && !m_longestWaitNs.compare_exchange_weak(longest, waitedNs)) { }
        ++m_answers;
        const std::lock_guard<std::mutex> lock(m_waitsMutex);
        m_waitsNs.push_back(waitedNs);
    }

    std::atomic<bool> m_isIn { false };
    std::atomic<bool> m_hasFailed { false };

private:
    std::atomic<bool> m_isStopping { false };
    std::atomic<qint64> m_longestWaitNs { 0 };
    std::atomic<qint64> m_answers { 0 };
    std::mutex m_waitsMutex;
    std::vector<qint64> m_waitsNs;
    // A QThread, for the event loop the colleague's waits may run.
    std::unique_ptr<QThread> m_thread;
};

// A colleague on a thread of its own asks for a user record again and again, a pause after each
// answer; the longest wait since the last reading.
class Colleague : public ColleagueThread {
public:
    Colleague(quint16 port, const QString& userName, const QString& password, int pauseMs, int timeoutMs)
    {
        start([=, this] { run(port, userName, password, pauseMs, timeoutMs); });
    }
    ~Colleague() { stop(); }

private:
    void run(quint16 port, const QString& userName, const QString& password, int pauseMs, int timeoutMs)
    {
        raw_protocol::Client client(port);
        client.send(kHandshakeRequest, nativeHandshakeBody(port));
        client.waitFor(kHandshakeResponse, 60000);
        client.send(kLoginRequest, loginBody(userName, password));
        if (!client.waitFor(kLoginResponse, 60000)) {
            m_hasFailed = true;
            return;
        }
        m_isIn = true;
        // Wakes the waits below at least this often; they sleep rather than spin a core beside the
        // server while it is held.
        QTimer wakeUp;
        wakeUp.start(50);
        for (qint32 requestId = 10; !isStopping(); ++requestId) {
            QElapsedTimer wait;
            wait.start();
            client.send(kUsersByUserIdsRequest, raw_protocol::Items().int32(requestId).int64List({ 1 }));
            const QDeadlineTimer deadline(timeoutMs);
            while (!client.hasReceived(kUsersByUserIdsResponse) && !deadline.hasExpired()) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
            if (!client.waitFor(kUsersByUserIdsResponse, 0)) {
                m_hasFailed = true;
                return;
            }
            recordWait(wait.nsecsElapsed());
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
    }
};

} // namespace native_crowd
