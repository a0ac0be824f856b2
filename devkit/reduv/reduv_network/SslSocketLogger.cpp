/*
 * Turns three signals of a QSslSocket into debug log lines, connected once in the constructor and
 * handled by one slot each.
 */
#include "SslSocketLogger.h"

#include <QDebug>
#include <QSslError>
#include <QSslPreSharedKeyAuthenticator>
#include <QSslSocket>

SslSocketLogger::SslSocketLogger(QSslSocket* socket)
    : QObject(socket)
{
    // Connecting by member pointer needs no moc slots, so the class does without Q_OBJECT; a
    // string-based SLOT() connect would not find these methods.
    connect(socket, &QSslSocket::peerVerifyError, this, &SslSocketLogger::onPeerVerifyError);
    connect(socket, &QSslSocket::preSharedKeyAuthenticationRequired, this,
        &SslSocketLogger::onPreSharedKeyAuthenticationRequired);
    connect(socket, &QSslSocket::sslErrors, this, &SslSocketLogger::onSslErrors);
}

void SslSocketLogger::onPeerVerifyError(const QSslError& error)
{
    qDebug() << error.errorString();
}

void SslSocketLogger::onPreSharedKeyAuthenticationRequired(QSslPreSharedKeyAuthenticator*)
{
    qDebug() << "SslSocketLogger::onPreSharedKeyAuthenticationRequired";
}

void SslSocketLogger::onSslErrors(const QList<QSslError>& errors)
{
    for (const QSslError& error : errors) {
        qDebug() << error.errorString();
    }
}
