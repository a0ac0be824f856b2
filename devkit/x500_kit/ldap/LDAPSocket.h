#pragma once

#include <QSslSocket>

class QTimer;

namespace ldap_impl {

// The transport of one directory connection: a connect time-out, log lines for its milestones,
// and every TLS error ignored (the directory's certificate is not verified).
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

    QTimer* m_connectTimer;
};

} // namespace ldap_impl
