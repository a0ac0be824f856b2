#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// Debian's slapd in a folder of its own, with its own configuration and database, listening on
// 127.0.0.1 only: a plain port and, when asked, an LDAPS port with a self-signed certificate.
// The directory holds the base entry, ou=people and a reader account that the tests bind as
// (the root account is exempt from size limits, the reader is not).
class SlapdServer {
public:
    struct Options {
        // Entries one search may return to the reader; -1 for no limit.
        int sizeLimit = -1;
        bool withTls = false;
        // slapd's own size-limit terms ("size.soft=1000 size.pr=1000 ..."), in place of sizeLimit
        // when set: paged searches may have limits of their own.
        QString sizeLimitTerms;
    };

    static QString baseDn() { return QStringLiteral("dc=pelgar,dc=test"); }
    static QString peopleDn() { return QStringLiteral("ou=people,dc=pelgar,dc=test"); }
    static QString readerDn() { return QStringLiteral("cn=reader,dc=pelgar,dc=test"); }
    static QString readerPassword() { return QStringLiteral("reader-secret"); }

    // Nothing runs yet.
    explicit SlapdServer(const Options& options);
    SlapdServer();
    ~SlapdServer();
    SlapdServer(const SlapdServer&) = delete;
    SlapdServer& operator=(const SlapdServer&) = delete;

    // Loads the base entries and the seed (LDIF) into a new database, then starts the server
    // and waits until it answers; false, with the reason in errorText, when it does not.
    bool start(const QString& seedLdif = QString());
    // Ends the server at once (SIGKILL), as a crash or a pulled cable would.
    void kill();
    void stop();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }

    quint16 port() const { return m_port; }
    quint16 tlsPort() const { return m_tlsPort; }
    QString url() const;
    QString errorText() const { return m_errorText; }

    // Changes entries through the running server as its root (ldapadd / ldapmodify).
    bool add(const QString& ldif);
    bool modify(const QString& ldif);

    // One person under ou=people: uid, cn, sn, a password and any further LDIF lines.
    static QString personLdif(const QString& uid, const QString& password, const QString& extraLines = QString());
    // A value line of any bytes (base64 form).
    static QString binaryLine(const QString& attribute, const QByteArray& value);

    // The slapd binary, for tests that skip without it.
    static bool isAvailable();
    // ldapsearch's arguments to read as the reader from this server.
    QStringList ldapsearchArguments() const;

private:
    bool runTool(const QString& program, const QStringList& arguments, const QByteArray& input);
    bool writeConfiguration();
    bool makeCertificate();
    bool waitUntilAnswering();

    const Options m_options;
    QString m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
    QString m_errorText;
};
