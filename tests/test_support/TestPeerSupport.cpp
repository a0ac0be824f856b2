/*
 * Supplies what a test needs to run against a separate server process: certificates made with the
 * openssl command line, a Python interpreter, a loopback port and the port the peer reports back.
 * The certificate path goes from instance() through makeTestCertificateAuthority() to runOpenssl()
 * and writeTestFile(), and the result stays in a process-wide map. Errors from openssl or from a
 * peer's startup are recorded as gtest failures and also returned as false, an empty authority or
 * 0, so a caller can stop early.
 */
#include "TestPeerSupport.h"

#include "EventLoopWait.h"
#include "TestEnvironment.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Blocks for up to 60 seconds; a missing openssl binary also ends in the failure branch, since
// waitForFinished() then returns false. ADD_FAILURE() does not leave the function, so the false
// result is what stops the caller's chain.
bool runOpenssl(const QStringList& arguments, const QString& workingDir)
{
    QProcess process;
    process.setWorkingDirectory(workingDir);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << "openssl " << arguments.join(' ').toStdString() << ": "
                      << process.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

// Each step reads files the earlier ones left in the scratch folder: signing needs ca.key, ca.crt,
// server.csr and server.ext. The && chain keeps that order and skips the rest after the first
// error.
TestCertificateAuthority makeTestCertificateAuthority(const QString& name)
{
    const QString dir = test_support::makeScratchDir(QStringLiteral("ca-") + name);
    // Both requests share these options. -nodes leaves the keys unencrypted, so openssl asks for
    // no passphrase.
    const QStringList ecKey { QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes") };
    TestCertificateAuthority authority;
    const bool made = runOpenssl(QStringList { QStringLiteral("req"), QStringLiteral("-x509") } + ecKey
                              + QStringList { QStringLiteral("-keyout"), QStringLiteral("ca.key"),
                                  QStringLiteral("-out"), QStringLiteral("ca.crt"), QStringLiteral("-days"),
                                  QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=") + name,
                                  QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                  QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign") },
                          dir)
        && runOpenssl(QStringList { QStringLiteral("req"), QStringLiteral("-new") } + ecKey
                + QStringList { QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                    QStringLiteral("server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1") },
            dir)
        && writeTestFile(dir + QStringLiteral("/server.ext"),
            "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
            "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n")
        && runOpenssl(QStringList { QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                          QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.crt"),
                          QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                          QStringLiteral("-out"), QStringLiteral("server.crt"), QStringLiteral("-days"),
                          QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("server.ext") },
            dir);
    if (!made) {
        return authority;
    }
    // An unreadable file gives an empty list here. The fields are filled only after this check, so
    // a failed authority has all of them empty.
    const QList<QSslCertificate> ca = QSslCertificate::fromPath(dir + QStringLiteral("/ca.crt"));
    if (ca.size() != 1) {
        ADD_FAILURE() << "cannot read the test CA certificate";
        return authority;
    }
    authority.caCertificate = ca.first();
    authority.serverCertificatePath = dir + QStringLiteral("/server.crt");
    authority.serverKeyPath = dir + QStringLiteral("/server.key");
    authority.caCertificatePath = dir + QStringLiteral("/ca.crt");
    return authority;
}

} // namespace

const TestCertificateAuthority& TestCertificateAuthority::instance(const QString& name)
{
    // A failed authority is stored too, so asking for the same name again returns the empty one
    // without another openssl run. Inserting other names leaves returned references valid. The map
    // has no lock.
    static QMap<QString, TestCertificateAuthority> authorities;
    auto it = authorities.find(name);
    if (it == authorities.end()) {
        it = authorities.insert(name, makeTestCertificateAuthority(name));
    }
    return it.value();
}

bool writeTestFile(const QString& path, const QByteArray& content)
{
    // Empty content counts as success, as 0 bytes written equals its size.
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

QString systemPython()
{
    // The search path of `command -p`: a python3 first on PATH may lack the distribution's modules.
    const size_t length = ::confstr(_CS_PATH, nullptr, 0);
    // The length from confstr() includes the terminating null: "/bin:/usr/bin" needs 14 bytes.
    // Reading through constData() drops it again.
    QByteArray path(qsizetype(length), '\0');
    ::confstr(_CS_PATH, path.data(), length);
    const QStringList dirs = QString::fromLocal8Bit(path.constData()).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return QStandardPaths::findExecutable(QStringLiteral("python3"), dirs);
}

quint16 freeLoopbackPort()
{
    // The upper bound is exclusive, so ports run from 20000 to 31999. The probe closes when it
    // goes out of scope, which frees the port for the peer to bind.
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = static_cast<quint16>(QRandomGenerator::global()->bounded(20000, 32000));
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port)) {
            return port;
        }
    }
    return 0;
}

quint16 readPeerPort(QProcess* process, const QString& logPath)
{
    QByteArray output;
    // The line may come in pieces, such as "PORT 21" and then "234\n", so output is gathered up to
    // a newline. The timeout applies to each wait, not to the whole loop.
    while (!output.contains('\n') && process->waitForReadyRead(kGenerousWaitMs)) {
        output += process->readAllStandardOutput();
    }
    // "PORT 21234\n" splits into exactly two words; anything more the peer printed by then makes
    // the check fail.
    const QList<QByteArray> words = output.trimmed().split(' ');
    if (words.size() != 2 || words.first() != "PORT") {
        QFile log(logPath);
        log.open(QIODevice::ReadOnly);
        ADD_FAILURE() << "the peer did not start: " << output.toStdString() << log.readAll().toStdString();
        return 0;
    }
    return words.last().toUShort();
}
