/*
 * Fills a server storage with known users, rooms and tokens, starts a server process on it and
 * talks to that server over HTTPS and WebSocket. A test first calls prepareAccounts, then
 * startServer on the same folder, and passes the returned port to the clients. curl runs one
 * request per process and parses its whole output, while RawHttpsConnection gathers bytes that
 * HttpAnswer::takeFrom can cut into answers. LineProcess turns a child's standard output into
 * lines that tests wait for and parse. The waits on sockets and child processes hand runUntil a
 * condition and a time limit, so a missing reply ends in a failed check instead of a hang.
 */
#include "WebApiTestSupport.h"

#include "Engine.h"
#include "EventLoopWait.h"
#include "OpenSslCertificateHolder.h"
#include "RawProtocolSteps.h"
#include "Room.h"
#include "RoomEngine.h"
#include "SelfSignedSslCertificateOptions.h"
#include "ServerPropertyEngine.h"
#include "ServerStorage.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"
#include "WebApiAccessTokens.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QSslKey>
#include <QtEndian>

#include <gtest/gtest.h>

namespace web_api_test {

const SelfSignedSslCertificateOptions& testCertificate()
{
    // The lambda runs on the first call only; later calls return the same object, so the key is
    // generated once per process.
    static const SelfSignedSslCertificateOptions options = [] {
        OpenSslCertificateHolder holder;
        holder.generate(QSsl::Ec);
        QSslCertificate certificate;
        QSslKey key;
        holder.toQt(&certificate, &key);
        return SelfSignedSslCertificateOptions(certificate.toPem(), key.toPem());
    }();
    return options;
}

Accounts prepareAccounts(const QString& storageDir)
{
    Accounts accounts;
    // The callback fills accounts by reference, so it has to run before this function returns the
    // struct.
    prepareServerStorage(storageDir, [&accounts](Engine& engine) {
        engine.serverPropertyEngine()->setSelfSignedSslCertificateOptions(testCertificate());
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const auto addUser
            = [&](const QString& userName, const QString& password, const UserStatus& status, bool isAdmin) {
                  // The same id goes into the user record and back to the caller, so the tokens
                  // and rooms below refer to users created before them.
                  const qint64 userId = engine.userEngine()->nextUserId();
                  engine.userEngine()->createUser(User(userId, userName, User::passwordHashFromPassword(password),
                      status, isAdmin, UserProperties(), now, now));
                  return userId;
              };
        accounts.aliceId = addUser(QStringLiteral("alice"), kAlicePassword, UserStatus::Active, true);
        accounts.bobId = addUser(QStringLiteral("bob"), kPassword, UserStatus::Active, false);
        accounts.carolId = addUser(QStringLiteral("carol"), kPassword, UserStatus::Suspended, false);
        WebApiAccessTokens tokens;
        const auto sha1
            = [](const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1); };
        // The storage gets the SHA-1 of the raw token bytes, while the constants keep the bytes a
        // client has to present.
        tokens.insert(WebApiAccessToken(accounts.bobId, -1, sha1(kBobToken)));
        tokens.insert(WebApiAccessToken(accounts.carolId, -1, sha1(kCarolToken)));
        tokens.insert(WebApiAccessToken(kOrphanUserId, -1, sha1(kOrphanToken)));
        engine.serverPropertyEngine()->setWebApiAccessTokens(tokens);
        accounts.releaseRoomId = addPublicRoom(engine, QStringLiteral("release"), { accounts.aliceId, accounts.bobId });
        accounts.notesRoomId = addPublicRoom(engine, QStringLiteral("notes"), { accounts.aliceId });
        accounts.doomedRoomId = addPublicRoom(engine, QStringLiteral("doomed"), { accounts.aliceId, accounts.bobId });
    });
    return accounts;
}

QList<qint64> addUsers(Engine& engine, const QStringList& names)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<qint64> userIds;
    for (const QString& name : names) {
        userIds.append(engine.userEngine()->nextUserId());
        engine.userEngine()->createUser(User(userIds.last(), name, User::passwordHashFromPassword(kPassword),
            UserStatus::Active, false, UserProperties(), now, now));
    }
    return userIds;
}

QString storedAttachmentFilePath(const QString& storageDir, qint64 attachmentId)
{
    // The id is laid out as eight bytes, lowest first, whatever the host's byte order: id 1 gives
    // 01 followed by seven zero bytes. The 40 hex digits of its SHA-1 are then split into 2 and 2
    // for the folders and 36 for the file name.
    QByteArray id(8, '\0');
    qToLittleEndian(attachmentId, id.data());
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(id, QCryptographicHash::Sha1).toHex());
    return storageDir + "/attachments/" + hash.left(2) + "/" + hash.mid(2, 2) + "/" + hash.mid(4);
}

qint64 postNatively(raw_protocol::LoggedInClient& author, qint64 roomId, const QString& text, qint64 parentId)
{
    constexpr quint16 kCreateTextMessageRequest = 198;
    constexpr quint16 kCreateTextMessageResponse = 199;
    author.send(kCreateTextMessageRequest,
        author.request().int64(roomId).int64(parentId).int16(0).int8(1).string(text).byteArray(QByteArray()));
    const std::optional<raw_protocol::Message> response = author.expect(kCreateTextMessageResponse);
    // Only an answer of exactly three items counts, and its last one is the message id. A missing
    // answer or another shape gives 0, which callers treat as failure.
    return response && response->items.size() == 3 ? raw_protocol::numberItem(*response, 2) : 0;
}

quint16 startServer(ServerProcess& server, const QString& storageDir, const QStringList& extraArguments)
{
    // Port 0 lets the system pick a free port, so servers running side by side do not collide. The
    // port is read with boundPort only after the waiting line has been printed.
    const QStringList arguments = QStringList {
        QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--storage-dir"), storageDir
    } + extraArguments;
    // A loaded machine under ctest -j may take long to start a server.
    if (!server.start(arguments)
        || !server.waitForOutput(QStringLiteral(". Waiting for incoming connections."), 180000)) {
        return 0;
    }
    return server.boundPort();
}

QString login(quint16 port, const QString& userName, const QString& password)
{
    const HttpAnswer answer = curl(port, QStringLiteral("POST"), QStringLiteral("/api/v1/login"), {},
        QJsonDocument(QJsonObject { { "userName", userName }, { "password", password } }).toJson());
    // A fatal assertion cannot be used in a function that returns a value, so a refusal is
    // recorded here and the caller still gets a string, empty when the answer has no session id.
    EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
    return answer.json().value("userSessionId").toString();
}

QString HttpAnswer::header(const QString& name) const
{
    const QStringList values = headers(name);
    return values.isEmpty() ? QString() : values.first();
}

QStringList HttpAnswer::headers(const QString& name) const
{
    QStringList values;
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes
    // with the space after the colon. The status line has no colon before a value and falls
    // through; only the first colon separates, so a value may hold more of them.
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && QString::fromLatin1(line.left(colon)).compare(name, Qt::CaseInsensitive) == 0) {
            values.append(QString::fromLatin1(line.mid(colon + 1).trimmed()));
        }
    }
    return values;
}

QJsonObject HttpAnswer::json() const
{
    // A body that is no JSON object gives an empty object, so lookups in it yield defaults.
    return QJsonDocument::fromJson(body).object();
}

HttpAnswer curl(
    quint16 port, const QString& method, const QString& path, const QStringList& headers, const QByteArray& body)
{
    // The -i option puts the status line and headers in front of the body, which fromBytes relies
    // on. Without --path-as-is curl would resolve "/../" itself and the server would never see it.
    QStringList arguments { QStringLiteral("-k"), QStringLiteral("-s"), QStringLiteral("-i"),
        QStringLiteral("--path-as-is"), QStringLiteral("--max-time"), QStringLiteral("60"), QStringLiteral("-X"),
        method };
    for (const QString& header : headers) {
        arguments << QStringLiteral("-H") << header;
    }
    // Null and empty differ here: a null body sends no data at all, an empty one is still passed
    // as data of length zero.
    if (!body.isNull()) {
        arguments << QStringLiteral("--data-binary") << QStringLiteral("@-");
    }
    // The path goes in last, so a sequence such as %20 in it is not taken for a placeholder.
    arguments << QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(path);
    QProcess process;
    process.start(QStringLiteral("curl"), arguments);
    if (!body.isNull()) {
        process.write(body);
    }
    // The channel closes once the queued body is written; curl reads "@-" up to that end of input.
    process.closeWriteChannel();
    EXPECT_TRUE(runUntil([&] { return process.state() == QProcess::NotRunning; }, 60000));
    // If curl could not start or connect, its output is empty and the status becomes 0.
    return HttpAnswer::fromBytes(process.readAllStandardOutput());
}

HttpAnswer HttpAnswer::fromBytes(const QByteArray& bytes)
{
    HttpAnswer answer;
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    answer.head = end < 0 ? bytes : bytes.left(end);
    answer.body = end < 0 ? QByteArray() : bytes.mid(end + 4);
    const QList<QByteArray> statusLine = answer.head.left(answer.head.indexOf('\r')).split(' ');
    answer.status = statusLine.size() > 1 ? statusLine.at(1).toInt() : 0;
    return answer;
}

std::optional<HttpAnswer> HttpAnswer::takeFrom(QByteArray& bytes)
{
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    const qsizetype at = bytes.indexOf("\r\nContent-Length: ");
    // A Content-Length found behind the first empty line belongs to a body or a later answer, not
    // to this header block.
    if (end < 0 || at < 0 || at > end) {
        return std::nullopt;
    }
    // The searched text is 18 characters long, its leading line break included. With the empty
    // line found at 50 and a declared length of 5, the answer takes 50 + 4 + 5 = 59 bytes.
    const qsizetype valueStart = at + 18;
    const qsizetype size = end + 4 + bytes.mid(valueStart, bytes.indexOf("\r\n", valueStart) - valueStart).toLongLong();
    if (bytes.size() < size) {
        return std::nullopt;
    }
    const HttpAnswer answer = fromBytes(bytes.left(size));
    // The buffer changes only when an answer is complete, so a caller can append more bytes and
    // try again; afterwards it starts with the next pipelined answer.
    bytes.remove(0, size);
    return answer;
}

RawHttpsConnection::RawHttpsConnection(quint16 port)
{
    // The certificate is self-signed, so peer verification would end the handshake; the mode must
    // be set before connecting.
    m_socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
}

bool RawHttpsConnection::waitForEncrypted(int timeoutMs)
{
    return runUntil([this] { return m_socket.isEncrypted(); }, timeoutMs);
}

bool RawHttpsConnection::waitForWritten(int timeoutMs)
{
    // Data passes through two buffers, plain bytes waiting for encryption and encrypted bytes
    // waiting for the network. Both have to be empty.
    return runUntil(
        [this] { return m_socket.bytesToWrite() == 0 && m_socket.encryptedBytesToWrite() == 0; }, timeoutMs);
}

bool RawHttpsConnection::waitForReceived(const QByteArray& fragment, int timeoutMs)
{
    return runUntil([&] { return received().contains(fragment); }, timeoutMs);
}

bool RawHttpsConnection::waitForClosed(int timeoutMs)
{
    return runUntil(
        [this] {
            // Each check moves arrived bytes into m_received, so the text before the close is
            // kept.
            received();
            return m_socket.state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
}

QByteArray RawHttpsConnection::received()
{
    // Nothing is ever removed from m_received, so a wait for a fragment also matches bytes that
    // came before it began.
    m_received += m_socket.readAll();
    return m_received;
}

QString scriptPath(const QString& name)
{
    return QStringLiteral(WEB_API_TEST_SCRIPTS_DIR "/") + name;
}

QString debianPython()
{
    return QStringLiteral("/usr/bin/python3");
}

LineProcess::LineProcess(const QString& program, const QStringList& arguments)
{
    // Both slots are connected before the start. A read may end inside a line: "ab\ncd" stores
    // "ab" and keeps "cd" pending until its line feed comes, so UTF-8 is decoded from whole lines.
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
        m_pending += m_process.readAllStandardOutput();
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            m_lines.append(QString::fromUtf8(m_pending.left(end)));
            m_pending.remove(0, end + 1);
        }
    });
    QObject::connect(&m_process, &QProcess::readyReadStandardError,
        [this] { m_errorOutput += QString::fromUtf8(m_process.readAllStandardError()); });
    m_process.start(program, arguments);
}

LineProcess::~LineProcess()
{
    // The child has to end while the line buffers still exist: m_process is declared first and so
    // destroyed last, and its slots write to them.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(kGenerousWaitMs);
    }
}

QString LineProcess::waitForLine(const QString& fragment, int timeoutMs, int from)
{
    QString found;
    runUntil(
        [&] {
            for (qsizetype i = from; i < m_lines.size(); ++i) {
                if (m_lines.at(i).contains(fragment)) {
                    found = m_lines.at(i);
                    return true;
                }
            }
            // An ended child with nothing left to read stops the wait early, and the result is
            // null just as on time-out.
            return m_process.state() == QProcess::NotRunning && m_process.bytesAvailable() == 0;
        },
        timeoutMs);
    return found;
}

bool LineProcess::waitForFinished(int timeoutMs)
{
    return runUntil([&] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
}

std::unique_ptr<LineProcess> startEventsClient(
    quint16 port, const QString& cookie, const QString& origin, bool sendText)
{
    // An empty cookie or origin leaves its option out. The caller owns the returned process, and
    // dropping it kills the client.
    QStringList arguments { scriptPath(QStringLiteral("events_client.py")), QString::number(port) };
    if (!cookie.isEmpty()) {
        arguments << QStringLiteral("--cookie") << cookie;
    }
    if (!origin.isEmpty()) {
        arguments << QStringLiteral("--origin") << origin;
    }
    if (sendText) {
        arguments << QStringLiteral("--send-text");
    }
    return std::make_unique<LineProcess>(debianPython(), arguments);
}

QJsonObject jsonLine(const QString& line)
{
    // A null line from a wait that timed out parses to an empty object.
    return QJsonDocument::fromJson(line.toUtf8()).object();
}

} // namespace web_api_test
