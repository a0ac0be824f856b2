#pragma once

#include "SmtpClientConfig.h"
#include "SmtpClientError.h"
#include "SmtpLine.h"

#include <QAbstractSocket>
#include <QList>
#include <QObject>
#include <QPointer>

class QSslError;
class QSslSocket;

namespace email_kit_impl {

class SmtpSessionEstablisher;

// Why a connection or its session ended.
struct SmtpSocketError {
    enum Kind : int {
        Connection = 1,
        Encryption = 2,
        ServerReply = 3,
        Authentication = 4,
        Other = 5,
        // The connection would have taken a descriptor the process keeps for its own needs
        // (DescriptorReserve): failed at once, not retried, as the mails are sent for clients.
        Reserve = 6,
    };

    SmtpSocketError() = default;
    explicit SmtpSocketError(Kind errorKind)
        : isNull(false)
        , kind(errorKind)
    {
    }
    // Null for UnknownSocketError.
    static SmtpSocketError fromSocketError(QAbstractSocket::SocketError error);

    // Worth a new connection after a while.
    bool isRetryable() const { return kind == 0 || kind == Connection; }
    SmtpClientError toSmtpClientError() const;

    bool isNull = true;
    int kind = 0;
};

// The connection to the SMTP server of one client: connects, has the session set up, tells when
// mail may be sent, and reconnects 5000 ms after a failure worth retrying. A connection whose
// descriptor would fall in the process's reserve is closed at once and fails with Reserve.
class SmtpSocket : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE(<QSslError>)

public:
    enum State : int {
        Disconnected = 0,
        Connecting = 1,
        Connected = 2,
        Ready = 3,
    };

    SmtpSocket(const SmtpClientConfig& config, QObject* parent);
    ~SmtpSocket() override;

    const SmtpClientConfig& config() const { return m_config; }
    State state() const { return m_state; }
    SmtpSocketError lastError() const { return m_lastError; }
    // Null while disconnected. The session set-up writes to it directly.
    QSslSocket* sslSocket() const { return m_sslSocket; }

    // Only on a ready session; dropped otherwise.
    void write(const QByteArray& bytes);

signals:
    void stateChanged();
    void newSmtpLine(email_kit_impl::SmtpLine line);

public slots:
    void reconnect();
    void onSocketStateChanged(QAbstractSocket::SocketState socketState);
    void onSmtpSessionEstablisherStateChanged();
    void onSocketErrorOccured(QAbstractSocket::SocketError error);
    void onSocketSslErrorsOccured(const QList<QSslError>& errors);
    void onLineTooLong();

private:
    void setState(State newState);
    void fail(const SmtpSocketError& error);
    void onSocketConnected();
    void failInReserve();
    void discardEstablisher();

    SmtpClientConfig m_config;
    State m_state = Disconnected;
    QSslSocket* m_sslSocket = nullptr;
    QObject* m_lineReader = nullptr;
    SmtpSessionEstablisher* m_establisher = nullptr;
    SmtpSocketError m_lastError;
    bool m_isRefusedInReserve = false;
};

} // namespace email_kit_impl
