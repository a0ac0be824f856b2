#pragma once

#include <QList>
#include <QObject>

class QSslError;
class QSslPreSharedKeyAuthenticator;
class QSslSocket;

// Writes the TLS problems of one socket to the log; a child of that socket, so it lives as
// long as the socket does.
class SslSocketLogger : public QObject {
public:
    explicit SslSocketLogger(QSslSocket* socket);

private:
    void onPeerVerifyError(const QSslError& error);
    void onPreSharedKeyAuthenticationRequired(QSslPreSharedKeyAuthenticator* authenticator);
    // The errors are not ignored here: the socket's own handling of them stands.
    void onSslErrors(const QList<QSslError>& errors);
};
