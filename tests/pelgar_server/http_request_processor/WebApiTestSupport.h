#pragma once

#include "EventLoopWait.h"
#include "ServerProcess.h"
#include "ServerStorage.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QSslSocket>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// Speaking to the real server's web side as outside clients do: curl for HTTP, Python's
// websockets package for the events channel.
class Engine;
class SelfSignedSslCertificateOptions;

namespace raw_protocol {
class LoggedInClient;
}

namespace web_api_test {

inline const QString kAlicePassword = QStringLiteral("sec:ret");
inline const QString kPassword = QStringLiteral("Secret-1");
inline const QByteArray kBobToken = QByteArray::fromHex("b0b0b0b0b0b0b0b0");
inline const QByteArray kCarolToken = QByteArray::fromHex("ca201ca201");
inline const QByteArray kOrphanToken = QByteArray::fromHex("0000aaaa");
constexpr qint64 kOrphanUserId = 999;

struct Accounts {
    qint64 aliceId = 0;
    qint64 bobId = 0;
    qint64 carolId = 0;
    qint64 releaseRoomId = 0;
    qint64 notesRoomId = 0;
    qint64 doomedRoomId = 0;
};

// A storage folder with alice (administrator, kAlicePassword, which holds a colon), bob and
// carol (suspended, both kPassword); web API tokens of bob, carol and of a user that does not
// exist; the rooms "release" and "doomed" of alice and bob and "notes" of alice alone.
Accounts prepareAccounts(const QString& storageDir);

// Active users of those names with kPassword, none an administrator; their ids in that order.
QList<qint64> addUsers(Engine& engine, const QStringList& names);

// One EC certificate for every server of the process: a server that has one in its database
// starts without making an RSA key first.
const SelfSignedSslCertificateOptions& testCertificate();

// Starts the server on 127.0.0.1 port 0 and waits until it listens; 0 when it does not.
quint16 startServer(ServerProcess& server, const QString& storageDir, const QStringList& extraArguments = {});

// Where the server keeps an attachment's file: two folders and a name from the SHA-1 of the
// little-endian id.
QString storedAttachmentFilePath(const QString& storageDir, qint64 attachmentId);

// Alice posts through the native protocol; the new message's id, 0 on failure.
qint64 postNatively(raw_protocol::LoggedInClient& author, qint64 roomId, const QString& text, qint64 parentId = 0);

// One HTTP answer as curl received it.
struct HttpAnswer {
    int status = 0;
    QByteArray head;
    QByteArray body;

    // Status line and headers up to the first empty line, the body after it.
    static HttpAnswer fromBytes(const QByteArray& bytes);
    // The first answer of a connection's bytes once it is complete (its header block and the
    // body its Content-Length declares), taken off their front; nothing while it is not.
    static std::optional<HttpAnswer> takeFrom(QByteArray& bytes);

    // The first header of that name (any letter case); null when absent.
    QString header(const QString& name) const;
    QStringList headers(const QString& name) const;
    QJsonObject json() const;
};

// curl -k to https://127.0.0.1:PORT + path, path sent as given; the body, when not null, goes
// with --data-binary.
HttpAnswer curl(quint16 port, const QString& method, const QString& path, const QStringList& headers = {},
    const QByteArray& body = QByteArray());

// A TLS connection that speaks HTTP from its bytes, for what curl will not do: requests
// pipelined, a body declared and never sent, a connection left before its answer.
class RawHttpsConnection {
public:
    // Starts the handshake.
    explicit RawHttpsConnection(quint16 port);

    bool waitForEncrypted(int timeoutMs = kGenerousWaitMs);
    void write(const QByteArray& bytes) { m_socket.write(bytes); }
    // Until everything written has gone to the server's side.
    bool waitForWritten(int timeoutMs = kGenerousWaitMs);
    // Closes this end once what was written has gone, reading nothing more.
    void leave() { m_socket.disconnectFromHost(); }
    bool waitForReceived(const QByteArray& fragment, int timeoutMs = kGenerousWaitMs);
    // Until the server has closed the connection; what came before stays readable.
    bool waitForClosed(int timeoutMs = kGenerousWaitMs);
    QByteArray received();

private:
    QSslSocket m_socket;
    QByteArray m_received;
};

QString scriptPath(const QString& name);
// Logs in through the API; the session id in hex, empty (and a failure) when refused.
QString login(quint16 port, const QString& userName, const QString& password);

// Debian's python3, which has the websockets package.
QString debianPython();

// A child process whose output lines are collected as they come.
class LineProcess {
public:
    LineProcess(const QString& program, const QStringList& arguments);
    ~LineProcess();

    // The first collected line, from index `from` on, that contains the fragment; waited for.
    // Null on time-out.
    QString waitForLine(const QString& fragment, int timeoutMs = kGenerousWaitMs, int from = 0);
    QStringList lines() const { return m_lines; }
    QString errorOutput() const { return m_errorOutput; }
    void closeInput() { m_process.closeWriteChannel(); }
    bool waitForFinished(int timeoutMs = kGenerousWaitMs);

private:
    QProcess m_process;
    QByteArray m_pending;
    QStringList m_lines;
    QString m_errorOutput;
};

// A client of /api/v1/events (events_client.py); prints one JSON line per happening.
std::unique_ptr<LineProcess> startEventsClient(
    quint16 port, const QString& cookie, const QString& origin = QString(), bool sendText = false);

// Parses a line the events client printed.
QJsonObject jsonLine(const QString& line);

} // namespace web_api_test
