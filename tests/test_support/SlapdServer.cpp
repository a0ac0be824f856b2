/*
 * Runs a private slapd from a scratch folder and changes its entries with the OpenLDAP command
 * line tools. start() writes the optional certificate and the configuration, loads the entries
 * offline with slapadd and only then launches the server. Helper programs go through runTool(),
 * which blocks and leaves the reason for a failure in m_errorText, while the server itself lives
 * in m_process across calls. url() and the calls built on it use the port that start() picks, so
 * add(), modify() and ldapsearchArguments() need a successful start first.
 */
#include "SlapdServer.h"

#include "EventLoopWait.h"
#include "TestEnvironment.h"
#include "TestPeerSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>

namespace slapd_test_support {

constexpr const char* kSlapd = "/usr/sbin/slapd";
constexpr const char* kSlapadd = "/usr/sbin/slapadd";
const QString kRootDn = QStringLiteral("cn=root,dc=pelgar,dc=test");
const QString kRootPassword = QStringLiteral("root-secret");

// Applied to the programs of runTool(); m_process starts slapd itself with the inherited
// environment.
QProcessEnvironment toolEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No ldap.conf or ~/.ldaprc may change what the tools do.
    environment.insert(QStringLiteral("LDAPNOINIT"), QStringLiteral("1"));
    return environment;
}

} // namespace slapd_test_support

using namespace slapd_test_support;

SlapdServer::SlapdServer(const Options& options)
    : m_options(options)
{
    // start() takes the reason for a failed launch from readAll(), which this way covers standard
    // error too.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

SlapdServer::SlapdServer()
    : SlapdServer(Options())
{
}

SlapdServer::~SlapdServer()
{
    // Gives slapd the chance to end on SIGTERM; the QProcess destructor would kill a running
    // process outright.
    stop();
}

bool SlapdServer::isAvailable()
{
    return QFileInfo(QString::fromLatin1(kSlapd)).isExecutable();
}

QString SlapdServer::url() const
{
    return QStringLiteral("ldap://127.0.0.1:%1").arg(m_port);
}

QStringList SlapdServer::ldapsearchArguments() const
{
    return { QStringLiteral("-x"), QStringLiteral("-LLL"), QStringLiteral("-H"), url(), QStringLiteral("-D"),
        readerDn(), QStringLiteral("-w"), readerPassword(), QStringLiteral("-b"), baseDn() };
}

QString SlapdServer::personLdif(const QString& uid, const QString& password, const QString& extraLines)
{
    // The uid "anna" gives "dn: uid=anna,ou=people,dc=pelgar,dc=test", and uid, cn and sn are all
    // "anna". Nothing is escaped, so uid and password must be text that LDIF can hold as it is;
    // other values can come through binaryLine() in extraLines.
    QString ldif
        = QStringLiteral("dn: uid=%1,%2\nobjectClass: inetOrgPerson\nuid: %1\ncn: %1\nsn: %1\n").arg(uid, peopleDn());
    if (!password.isEmpty()) {
        ldif += QStringLiteral("userPassword: %1\n").arg(password);
    }
    if (!extraLines.isEmpty()) {
        ldif += extraLines;
        // Without this the newline added below would merely end the last extra line, and the next
        // record would run on into this one.
        if (!ldif.endsWith(QLatin1Char('\n'))) {
            ldif += QLatin1Char('\n');
        }
    }
    // The blank line ends the record, so the results of several calls can be joined into one seed.
    return ldif + QLatin1Char('\n');
}

QString SlapdServer::binaryLine(const QString& attribute, const QByteArray& value)
{
    // The double colon tells LDIF readers that the value is base64: the bytes 00 ff become "AP8=".
    // toBase64() puts in no line breaks, so a value of any length stays on its line.
    return attribute + QStringLiteral(":: ") + QString::fromLatin1(value.toBase64()) + QLatin1Char('\n');
}

// Blocks the calling thread until the program ends. On success m_errorText keeps whatever an
// earlier failure left there.
bool SlapdServer::runTool(const QString& program, const QStringList& arguments, const QByteArray& input)
{
    QProcess tool;
    tool.setProcessEnvironment(toolEnvironment());
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    if (!tool.waitForStarted(kGenerousWaitMs)) {
        m_errorText = program + QStringLiteral(" did not start");
        return false;
    }
    tool.write(input);
    // Tools that read LDIF from standard input take its end as the end of their work; with the
    // channel open they would wait until the time-out.
    tool.closeWriteChannel();
    // A time-out (five minutes), a crash and a non-zero exit code all count as failure. The exit
    // code means something only after a normal exit, hence the order of the checks.
    if (!tool.waitForFinished(300000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        m_errorText = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(tool.readAll());
        return false;
    }
    return true;
}

bool SlapdServer::makeCertificate()
{
    // -nodes leaves the key unencrypted, so slapd can load it without a passphrase. The two file
    // names must match those in writeConfiguration(). The subject is directory.test, not the
    // loopback address the server listens on.
    return runTool(QStringLiteral("openssl"),
        { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
            QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
            QStringLiteral("-keyout"), m_dir + QStringLiteral("/key.pem"), QStringLiteral("-out"),
            m_dir + QStringLiteral("/cert.pem"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
            QStringLiteral("/CN=directory.test") },
        QByteArray());
}

bool SlapdServer::writeConfiguration()
{
    // -1 gives "sizelimit unlimited" and 500 gives "sizelimit 500"; non-empty sizeLimitTerms
    // replace either.
    QString limit = m_options.sizeLimit < 0 ? QStringLiteral("unlimited") : QString::number(m_options.sizeLimit);
    if (!m_options.sizeLimitTerms.isEmpty()) {
        limit = m_options.sizeLimitTerms;
    }
    QString conf = QStringLiteral("include /etc/ldap/schema/core.schema\n"
                                  "include /etc/ldap/schema/cosine.schema\n"
                                  "include /etc/ldap/schema/inetorgperson.schema\n"
                                  "modulepath /usr/lib/ldap\n"
                                  "moduleload back_mdb\n"
                                  "pidfile %1/slapd.pid\n"
                                  "sizelimit %2\n");
    conf = conf.arg(m_dir, limit);
    if (m_options.withTls) {
        conf += QStringLiteral("TLSCertificateFile %1/cert.pem\nTLSCertificateKeyFile %1/key.pem\n").arg(m_dir);
    }
    // The "database" line ends the global part, so the TLS lines have to come before it. slapd
    // applies the first access rule that matches: with the general rule first, everyone could read
    // userPassword. "by anonymous auth" is what lets the reader bind with its password.
    conf += QStringLiteral("database mdb\n"
                           "maxsize 1073741824\n"
                           "suffix \"%1\"\n"
                           "rootdn \"%2\"\n"
                           "rootpw %3\n"
                           "directory %4/db\n"
                           // As every deployed directory has: without them a search that
                           // dereferences aliases looks through every entry for them, and a
                           // paged one does so for each page.
                           "index objectClass eq\n"
                           "access to attrs=userPassword by self write by anonymous auth by * none\n"
                           "access to * by * read\n")
                .arg(baseDn(), kRootDn, kRootPassword, m_dir);
    QFile file(m_dir + QStringLiteral("/slapd.conf"));
    // The QFile destructor flushes and closes the file on return, before slapadd reads it.
    return file.open(QIODevice::WriteOnly) && file.write(conf.toUtf8()) > 0;
}

bool SlapdServer::waitUntilAnswering()
{
    // An ended process also stops the wait, so a failed launch does not use up the whole time-out;
    // the isRunning() after it tells the two outcomes apart. It also rejects a connection answered
    // by another process on that port once slapd has given up.
    return runUntil(
               [this] {
                   if (!isRunning()) {
                       return true;
                   }
                   QTcpSocket probe;
                   probe.connectToHost(QHostAddress::LocalHost, m_port);
                   return probe.waitForConnected(200);
               },
               kGenerousWaitMs)
        && isRunning();
}

bool SlapdServer::start(const QString& seedLdif)
{
    // Each start gets a new folder, so a restarted server holds the base entries and the seed, not
    // what add() or modify() changed before.
    m_dir = test_support::makeScratchDir(QStringLiteral("slapd"));
    QDir(m_dir).mkpath(QStringLiteral("db"));
    // writeConfiguration() sets no text of its own, so the suffix is what reports its failure.
    if ((m_options.withTls && !makeCertificate()) || !writeConfiguration()) {
        m_errorText += QStringLiteral(" (configuration)");
        return false;
    }
    // Parents come before their children and the seed comes last, so it can place entries under
    // ou=people.
    const QString base
        = QStringLiteral("dn: %1\nobjectClass: dcObject\nobjectClass: organization\no: Pelgar\ndc: pelgar\n\n"
                         "dn: %2\nobjectClass: organizationalUnit\nou: people\n\n"
                         "dn: %3\nobjectClass: person\ncn: reader\nsn: reader\nuserPassword: %4\n\n")
              .arg(baseDn(), peopleDn(), readerDn(), readerPassword());
    // slapadd writes the database files directly, which is why it runs before the server is up.
    if (!runTool(QString::fromLatin1(kSlapadd), { QStringLiteral("-q"), QStringLiteral("-f"), m_dir + "/slapd.conf" },
            (base + seedLdif).toUtf8())) {
        return false;
    }
    // A port found free is not reserved until slapd binds it, so each of the ten tries picks new
    // ones. Folder and database stay the same between tries.
    for (int attempt = 0; attempt < 10; ++attempt) {
        m_port = freeLoopbackPort();
        m_tlsPort = m_options.withTls ? freeLoopbackPort() : 0;
        QString urls = url() + QLatin1Char('/');
        if (m_options.withTls) {
            urls += QStringLiteral(" ldaps://127.0.0.1:%1/").arg(m_tlsPort);
        }
        // With -d, even at level 0, slapd stays in the foreground instead of detaching, so
        // m_process is the server itself and can signal it.
        m_process.start(QString::fromLatin1(kSlapd),
            { QStringLiteral("-f"), m_dir + "/slapd.conf", QStringLiteral("-h"), urls, QStringLiteral("-d"),
                QStringLiteral("0") });
        if (m_process.waitForStarted(kGenerousWaitMs) && waitUntilAnswering()) {
            return true;
        }
        // Most likely another process took the port meanwhile.
        m_errorText = QString::fromLocal8Bit(m_process.readAll());
        // m_process must have ended before the next try can start it again.
        stop();
    }
    return false;
}

void SlapdServer::kill()
{
    if (isRunning()) {
        m_process.kill();
        m_process.waitForFinished(kGenerousWaitMs);
    }
}

void SlapdServer::stop()
{
    if (isRunning()) {
        // SIGTERM lets slapd close its database in order; kill() follows only when it does not end
        // in time.
        m_process.terminate();
        if (!m_process.waitForFinished(kGenerousWaitMs)) {
            kill();
        }
    }
}

bool SlapdServer::add(const QString& ldif)
{
    // The LDIF goes in through standard input. ldapadd stops at the first entry refused, and those
    // before it stay added.
    return runTool(QStringLiteral("ldapadd"),
        { QStringLiteral("-x"), QStringLiteral("-H"), url(), QStringLiteral("-D"), kRootDn, QStringLiteral("-w"),
            kRootPassword },
        ldif.toUtf8());
}

bool SlapdServer::modify(const QString& ldif)
{
    // ldapmodify takes a record without a changetype as a modification, where ldapadd takes it as
    // a new entry.
    return runTool(QStringLiteral("ldapmodify"),
        { QStringLiteral("-x"), QStringLiteral("-H"), url(), QStringLiteral("-D"), kRootDn, QStringLiteral("-w"),
            kRootPassword },
        ldif.toUtf8());
}
