#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QString>

class QProcess;

// A certificate authority made for the test run with a server certificate it signed for
// 127.0.0.1 and localhost, as PEM files in a scratch folder.
struct TestCertificateAuthority {
    QString serverCertificatePath;
    QString serverKeyPath;
    QString caCertificatePath;
    QSslCertificate caCertificate;

    // Made once per process and each name; an empty authority and a failed test on error.
    static const TestCertificateAuthority& instance(const QString& name);
};

// The Python of the distribution, which has the modules the peers use.
QString systemPython();

bool writeTestFile(const QString& path, const QByteArray& content);

// A free loopback port below the ephemeral range, so that the kernel hands it to no client while a
// peer is about to listen on it; 0 when none was found.
quint16 freeLoopbackPort();

// The port of a peer process that prints "PORT <n>" once it listens; 0, and a failed test
// showing the peer's output and the log file, when it does not.
quint16 readPeerPort(QProcess* process, const QString& logPath);
