#pragma once

#include <QByteArray>
#include <QList>
#include <QSslSocket>
#include <QString>

#include <optional>

namespace web_api_test {

// An events channel spoken from the bytes of RFC 6455 over TLS: the upgrade request written by
// hand, the server's frames taken apart as they come. It never writes after the upgrade unless
// told to answer pings, as a browser does: it completes no close.
class RawEventsChannel {
public:
    enum class Reading {
        Everything,
        // Nothing past the upgrade, through a receive buffer of 4 KiB: what the server sends
        // waits on its side.
        Nothing,
    };

    RawEventsChannel(quint16 port, const QString& userSessionId, Reading reading = Reading::Everything);

    // Until the server has answered the upgrade; false when it did not switch protocols.
    bool waitForUpgrade(int timeoutMs = 60000);
    bool isUpgraded();
    bool isConnected() const { return m_socket.state() != QAbstractSocket::UnconnectedState; }
    quint16 localPort() const { return m_socket.localPort(); }

    // Reads what has come (nothing past the upgrade when it reads nothing) and takes its frames.
    void take();
    // From now on it reads everything, as a client that woke up.
    void startReading() { m_reading = Reading::Everything; }
    // From now on each ping it takes is answered with a masked pong of the same payload.
    void answerPings() { m_answersPings = true; }

    int pings() const { return m_pings; }
    // The payloads of the text frames, byte for byte, in the order they came.
    const QList<QByteArray>& texts() const { return m_texts; }
    void forgetTexts() { m_texts.clear(); }
    bool hasCloseFrame() const { return m_closeCode.has_value(); }
    int closeCode() const { return m_closeCode.value_or(-1); }
    QByteArray closeReason() const { return m_closeReason; }
    void abort() { m_socket.abort(); }

private:
    void takeFrames();

    QSslSocket m_socket;
    Reading m_reading;
    const QByteArray m_request;
    QByteArray m_input;
    std::optional<QByteArray> m_head;
    QList<QByteArray> m_texts;
    int m_pings = 0;
    bool m_answersPings = false;
    std::optional<int> m_closeCode;
    QByteArray m_closeReason;
};

} // namespace web_api_test
