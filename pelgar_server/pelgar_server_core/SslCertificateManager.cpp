/*
 * Settles on one certificate pair by trying sources in turn: the configured PEM, the stored
 * self-signed pair, then a newly generated one. A source that fails yields a null pair, which
 * sends control to the next. The constructor and every change of the ServerSslOptions property run
 * the same refresh, which keeps the result in m_sslCertificate and emits changed() only when it
 * differs.
 */
#include "SslCertificateManager.h"

#include "Engine.h"
#include "PelgarServer.h"
#include "SelfSignedSslCertificateOptions.h"
#include "ServerPropertyEngine.h"
#include "ServerPropertyWatcher.h"
#include "ServerSslOptions.h"
#include "SslCertificateGenerator.h"

#include <QDebug>

#include <cstdlib>

SslCertificateManager::SslCertificateManager(Engine* engine, PelgarServer* server)
    : QObject(server)
    , m_engine(engine)
{
    // The watcher is a child of this object, so the connection lasts as long as the manager does.
    auto* watcher = new ServerPropertyWatcher(ServerPropertyType::ServerSslOptions, engine, this);
    connect(
        watcher, &ServerPropertyWatcher::serverPropertyChanged, this, &SslCertificateManager::refreshSslCertificate);
    refreshSslCertificate();
}

void SslCertificateManager::refreshSslCertificate()
{
    const ServerSslOptions options = m_engine->serverPropertyEngine()->serverSslOptions();
    SslCertificateAndKey candidate;
    if (options.isUseCaCertificateForSsl()) {
        candidate = SslCertificateGenerator::createFromPem(options.caCertificateInPem().toUtf8(),
            options.caCertificatePrivateKey().toUtf8(), options.privateKeyPassword().toUtf8());
        // A failure here is only logged: the candidate stays null and the self-signed pair below
        // takes over, so a bad PEM does not leave the server without a certificate.
        if (candidate.isNull()) {
            qCritical() << "Cannot create SSL certificate from ServerSslOptions";
        } else {
            qDebug() << "SSL certificate loaded successfully from ServerSslOptions";
        }
    }
    if (candidate.isNull()) {
        candidate = getOrCreateSelfSignedSslCertificate();
    }
    // An options change that leads to the same pair ends here, so nobody is told to reload for
    // nothing.
    if (candidate == m_sslCertificate) {
        return;
    }
    m_sslCertificate = candidate;
    emit changed();
}

SslCertificateAndKey SslCertificateManager::getOrCreateSelfSignedSslCertificate()
{
    const SelfSignedSslCertificateOptions stored = m_engine->serverPropertyEngine()->selfSignedSslCertificateOptions();
    if (stored.isNull()) {
        return recreateSelfSignedSslCertificate();
    }
    qDebug() << "Reading the saved self-signed SSL certificate from local storage...";
    // A key that does not belong to the certificate would fail every handshake: such a pair
    // is as unusable as one that does not parse.
    const SslCertificateAndKey saved
        = SslCertificateGenerator::createFromPem(stored.caCertificateInPem(), stored.privateKeyInPem(), QByteArray());
    if (saved.isNull()) {
        qCritical() << "Invalid self-signed SSL certificate from local storage. Creating new one.";
        // Overwrites the unusable stored pair, so the next refresh does not meet it again.
        return recreateSelfSignedSslCertificate();
    }
    qDebug() << "The saved self-signed SSL certificate successfully read from local storage.";
    return saved;
}

SslCertificateAndKey SslCertificateManager::recreateSelfSignedSslCertificate()
{
    qDebug() << "Creating a new self-signed SSL certificate...";
    QStringList errors;
    const SslCertificateAndKey candidate = SslCertificateGenerator::createSelfSigned(&errors);
    if (candidate.isNull()) {
        qCritical().noquote() << "Cannot create self-signed SSL certificate. Errors:"
                              << errors.join(QStringLiteral("; "));
        // Ends the process, so callers never get a null pair back.
        std::exit(1);
    }
    m_engine->serverPropertyEngine()->setSelfSignedSslCertificateOptions(
        SelfSignedSslCertificateOptions(candidate.certificate().toPem(), candidate.key().toPem()));
    qDebug() << "A new self-signed SSL certificate created successfully.";
    return candidate;
}
