#pragma once

#include "EventLoopWait.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>

#include <memory>
#include <ostream>

// A certificate and its key in PEM files of a scratch folder.
struct TestCertificate {
    QString certificatePath;
    QString keyPath;
};

// A self-signed EC certificate for the common name, valid from validFromSec to validToSec
// seconds from now (both may be negative: an expired certificate).
TestCertificate makeSelfSignedCertificate(const QString& commonName, long validFromSec, long validToSec);

// The stand-in control server (control_test_peer.py) in a child process run by the
// distribution's Python: TLS on 127.0.0.1, one connection at a time, frames and items encoded
// by the script from their byte forms. Its events are read while the test runs the event loop.
class ControlTestPeer {
public:
    // How a connection's TLS handshake is answered: at once, never, or a byte a second.
    enum class Handshake { Normal, Silent, Drip };

    explicit ControlTestPeer(
        const TestCertificate& certificate, quint16 port = 0, Handshake handshake = Handshake::Normal);
    ~ControlTestPeer();
    ControlTestPeer(const ControlTestPeer&) = delete;
    ControlTestPeer& operator=(const ControlTestPeer&) = delete;

    // Waits until it listens; 0 when it does not.
    quint16 port();
    // Ends the process at once, as a crash would.
    void kill();

    QList<QJsonObject> events() const { return m_events; }
    int count(const QString& event) const;
    // The received frames of one type, in order.
    QList<QJsonObject> frames(int type) const;
    bool waitForCount(const QString& event, int count, int timeoutMs = kGenerousWaitMs);
    bool waitForFrames(int type, int count, int timeoutMs = kGenerousWaitMs);

    // Writes the frames, between raw prefix and suffix bytes, in one write.
    void send(
        const QJsonArray& frames, const QByteArray& prefix = QByteArray(), const QByteArray& suffix = QByteArray());
    // Writes the frame count times over, in one write, and reads nothing more of that connection.
    void flood(const QJsonObject& frame, int count);
    void closeConnection();
    // For the connections accepted from now on.
    void setHandshake(Handshake handshake);
    // Whether the peer answers each ping itself as it reads it, at once.
    void setAnsweringPings(bool isAnswering);

    static QJsonObject frame(int type, const QList<QJsonArray>& items, bool badChecksum = false);
    static QJsonArray item(int code, const QJsonValue& value);

    // Item codes of the argument lists.
    static constexpr int kUInt16 = 5;
    static constexpr int kInt32 = 6;
    static constexpr int kInt64 = 8;
    static constexpr int kString = 26;

private:
    void onOutput();
    void command(const QJsonObject& request);

    std::unique_ptr<QProcess> m_process;
    QByteArray m_pending;
    QList<QJsonObject> m_events;
    quint16 m_port = 0;
};

// The handshake's name in a parameterised test's listing.
void PrintTo(ControlTestPeer::Handshake handshake, std::ostream* out);
