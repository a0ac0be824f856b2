#pragma once

#include <QSslSocket>

class QTimer;

namespace ldap_impl {

// The transport of one directory connection: a connect time-out, log lines for its milestones,
// and every TLS error ignored (the directory's certificate is not verified). Directory
// connections are made for clients' logins: one whose descriptor would fall in the process's
// reserve (DescriptorReserve) is closed at once and fails with SocketResourceError.
class LDAPSocket : public QSslSocket {
    Q_OBJECT

public:
    static constexpr int kConnectTimeoutMs = 15000;

    explicit LDAPSocket(QObject* parent);
    // Closing in the base destructors signals a state change that must not reach this part.
    ~LDAPSocket() override;

private slots:
    void onConnectTimeout();
    void onConnected();
    void onEncrypted();
    void onError(QAbstractSocket::SocketError error);
    void onSSLErrors(const QList<QSslError>& errors);
    void onSocketStateChanged(QAbstractSocket::SocketState state);

private:
    QString peer() const;
    // Reports the error through errorOccurred, as any failure to connect, and closes.
    void failInReserve();

    QTimer* m_connectTimer;
    bool m_isRefusedInReserve = false;
};

} // namespace ldap_impl
