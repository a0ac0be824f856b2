#pragma once

#include "EventLoopWait.h"
#include "NetworkMessage.h"
#include "PingRequest.h"

#include <QByteArray>
#include <QList>
#include <QSslSocket>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class QTcpSocket;
class TcpListener;

namespace tcp_test {

// Green timers of every thread run on a clock that stands still until the test moves it;
// the previous clock comes back when this goes.
class FrozenGreenClock {
public:
    FrozenGreenClock();
    ~FrozenGreenClock();
    FrozenGreenClock(const FrozenGreenClock&) = delete;
    FrozenGreenClock& operator=(const FrozenGreenClock&) = delete;

    static void advance(qint64 msec);
    // Moves the clock on by the step, and again every half second of real time, until the
    // condition holds (a minute at most): a timer that another thread arms just after the first
    // step fires all the same, and a few steps stay far from the time-outs of a silent peer.
    static bool advanceUntil(qint64 stepMsec, const std::function<bool()>& condition);

private:
    static qint64 now();
    static std::atomic<qint64> s_now;
};

// Waits for the next tick of this thread's green timers; when it returns, every timer of
// this thread that was due at that tick has fired.
bool waitForGreenTick();

// The bytes of one frame carrying the message.
QByteArray frameOf(const client_server_protocol::NetworkMessage& message, bool allowCompression = false);
// The bytes of one frame carrying any payload.
QByteArray frameOfPayload(const QByteArray& payload);

// A listener on 127.0.0.1, plain or TLS (a fresh EC certificate), that keeps what it accepts.
class TestServer {
public:
    explicit TestServer(bool isTls);
    ~TestServer();

    quint16 port() const;
    // The next accepted socket, waited for; the caller owns it. Null on time-out.
    QTcpSocket* takeAccepted();

private:
    std::unique_ptr<TcpListener> m_listener;
    QList<QTcpSocket*> m_accepted;
};

// A client on the test's thread that collects the payloads of the frames it receives.
class TestClient {
public:
    // Connects (and completes the TLS handshake); check isConnected.
    TestClient(bool isTls, quint16 port);
    ~TestClient();

    bool isConnected() const;
    void send(const QByteArray& bytes);
    void sendMessage(const client_server_protocol::NetworkMessage& message) { send(frameOf(message)); }
    bool waitForPayloads(int count, int timeoutMs = kGenerousWaitMs);
    // A client that stops reading lets the kernel buffers fill and the server's output wait.
    void pauseReading();
    void resumeReading();
    bool waitForDisconnected(int timeoutMs = kGenerousWaitMs);
    // Until this many of the bytes sent have reached the kernel (encrypted, under TLS): on
    // loopback they then wait in the peer's kernel, for its socket to take.
    bool waitForBytesOnTheWire(qint64 count, int timeoutMs = kGenerousWaitMs);
    // The message of a received payload (compressed or not); null when it does not read.
    static std::unique_ptr<client_server_protocol::NetworkMessage> decode(const QByteArray& payload);

    QSslSocket& socket() { return m_socket; }
    QList<QByteArray> payloads;
    bool isDisconnected = false;

private:
    void onReadyRead();

    QSslSocket m_socket;
    QByteArray m_inBuffer;
    qint64 m_bytesOnTheWire = 0;
    bool m_isReading = true;
};

// A small request whose id tells it apart.
client_server_protocol::PingRequest ping(qint32 requestId);

// Names the two cases of a test run plain and under TLS.
std::string plainOrTls(const testing::TestParamInfo<bool>& param);

// Whether a payload carries a compressed body.
bool isCompressedPayload(const QByteArray& payload);

} // namespace tcp_test
