#pragma once

#include "SslCertificateAndKey.h"

#include <QObject>

class Engine;
class PelgarServer;

// Chooses the certificate and key the listener serves TLS with: the administrator's when
// enabled and loadable, otherwise a self-signed one made once per database and stored.
// Signals a change of choice.
class SslCertificateManager : public QObject {
    Q_OBJECT

public:
    // Makes the first choice at once; nobody hears its signal then.
    SslCertificateManager(Engine* engine, PelgarServer* server);

    SslCertificateAndKey sslCertificate() const { return m_sslCertificate; }

signals:
    void changed();

private:
    void refreshSslCertificate();
    SslCertificateAndKey getOrCreateSelfSignedSslCertificate();
    SslCertificateAndKey recreateSelfSignedSslCertificate();

    Engine* m_engine;
    SslCertificateAndKey m_sslCertificate;
};
