/*
 * Runs a real server process and checks what its web API, welcome pages and events channel answer
 * to clients over TLS. Most tests share one server, started once by the suite's fixture, and log
 * in afresh for the sessions they use. Simple calls go through curl, byte-exact ones through raw
 * TLS sockets, and events through a separate client process whose output lines are read as JSON. A
 * native protocol client acts as alice where a test needs a message posted, a room deleted or an
 * account changed. The parameterized tests at the end alter bob's account, so each of them
 * prepares its own storage and server.
 */
#include "EventLoopWait.h"
#include "RawProtocolSteps.h"
#include "ServerProcess.h"
#include "TestEnvironment.h"
#include "TestPrinters.h"
#include "WebApiTestSupport.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <memory>

using namespace web_api_test;

namespace {

// Message types of the native protocol, in pairs: the test sends the request and then waits for
// the matching response before it checks what the web side sees.
constexpr quint16 kDeleteRoomRequest = 182;
constexpr quint16 kDeleteRoomResponse = 183;
constexpr quint16 kSetUserNameRequest = 105;
constexpr quint16 kSetUserNameResponse = 106;
constexpr quint16 kSetUserPasswordRequest = 107;
constexpr quint16 kSetUserPasswordResponse = 108;
constexpr quint16 kSetUserStatusRequest = 178;
constexpr quint16 kSetUserStatusResponse = 179;
// Sent as a single int8 after the user id in a status request. The same request with kActive
// undoes one with kSuspended.
constexpr qint8 kActive = 0;
constexpr qint8 kSuspended = 1;

// Takes name and password already joined by a colon, and encodes the whole as UTF-8 before Base64:
// "a:b" becomes "Basic YTpi". This is the bare header value, for raw requests that write the
// header name themselves.
QByteArray basicAuthorization(const QString& userNameAndPassword)
{
    return "Basic " + userNameAndPassword.toUtf8().toBase64();
}

// The same value as a complete header line, the form in which curl takes it. Base64 is pure ASCII,
// so the Latin-1 conversion loses nothing.
QString basic(const QString& userNameAndPassword)
{
    return QStringLiteral("Authorization: ") + QString::fromLatin1(basicAuthorization(userNameAndPassword));
}

// The id goes in unchecked, so tests can also send values that are no hex at all, such as "zz".
QString sessionCookieHeader(const QString& userSessionIdHex)
{
    return QStringLiteral("Cookie: PelgarUserSessionId=") + userSessionIdHex;
}

// The whole Set-Cookie value as the server must write it, including the missing spaces after the
// semicolons and the trailing one. With an empty id it is the cookie that refused logins answer
// with: the name, "=" and the attributes, but no value.
QString setCookieOf(const QString& userSessionIdHex)
{
    return QStringLiteral("PelgarUserSessionId=") + userSessionIdHex
        + QStringLiteral(";Path=/api/v1;Secure;HttpOnly;SameSite=Strict;");
}

} // namespace

// One server for the suite, over the accounts of prepareAccounts.
class WebApiEndToEndTest : public ::testing::Test {
protected:
    // The order matters: the accounts have to be in the storage before the server starts on it,
    // and the port is known only once it has started. A failed start leaves port 0, which is
    // reported by SetUp and not here.
    static void SetUpTestSuite()
    {
        const QString storageDir = test_support::makeScratchDir(QStringLiteral("web-api")) + QStringLiteral("/storage");
        s_accounts = prepareAccounts(storageDir);
        s_server = new ServerProcess();
        s_port = startServer(*s_server, storageDir);
    }

    // The pointer is cleared so that nothing can reach the deleted process through it.
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

    // A fatal failure in SetUp keeps googletest from running the test body, so no test talks to
    // port 0. The server's output is attached to say why it did not start.
    void SetUp() override { ASSERT_NE(s_port, 0) << s_server->output().toStdString(); }

    // Hides the function of the same name in web_api_test, hence the qualified call inside;
    // without the qualifier the name would find this two-argument member. It returns the session
    // id in hex.
    static QString login(const QString& userName, const QString& password)
    {
        return web_api_test::login(s_port, userName, password);
    }

    // The only origin that counts as the server's own in these tests: scheme, host and port all
    // have to match. It is built on each call because the port is not known before the suite has
    // started.
    static QString ownOrigin() { return QStringLiteral("https://127.0.0.1:%1").arg(s_port); }

    static inline ServerProcess* s_server = nullptr;
    static inline quint16 s_port = 0;
    static inline Accounts s_accounts;
    // These references are bound before the accounts exist. They refer to the fields inside
    // s_accounts, so assigning the whole struct in SetUpTestSuite makes the real ids visible
    // through them. The fields must stay qint64: a field of another type would bind the reference
    // to a converted temporary that never changes.
    static inline const qint64& s_aliceId = s_accounts.aliceId;
    static inline const qint64& s_bobId = s_accounts.bobId;
    static inline const qint64& s_releaseRoomId = s_accounts.releaseRoomId;
    static inline const qint64& s_notesRoomId = s_accounts.notesRoomId;
    static inline const qint64& s_doomedRoomId = s_accounts.doomedRoomId;
};

TEST_F(WebApiEndToEndTest, LoginAnswersTheSessionAndSetsItsCookieByteForByte)
{
    const HttpAnswer answer = curl(s_port, QStringLiteral("POST"), QStringLiteral("/api/v1/login"), {},
        R"({"userName": "alice", "password": "sec:ret"})");
    ASSERT_EQ(answer.status, 200) << answer.head.toStdString();
    const QJsonObject json = answer.json();
    // QJsonObject gives its keys sorted, so the expected list has to be alphabetical. Comparing
    // the whole list also fails on a field that should not be there.
    EXPECT_EQ(json.keys(), QStringList({ "httpStatusCode", "userId", "userSessionId" }));
    EXPECT_EQ(json.value("userId").toInteger(), s_aliceId);
    const QString sessionHex = json.value("userSessionId").toString();
    // 64 hex digits, that is 32 bytes.
    EXPECT_EQ(sessionHex.size(), 64);
    // Comparing lists also proves that there is exactly one Set-Cookie header, carrying the same
    // id as the body.
    EXPECT_EQ(answer.headers("Set-Cookie"), QStringList { setCookieOf(sessionHex) });
    // Indented, keys sorted.
    EXPECT_TRUE(answer.body.startsWith("{\n    \"httpStatusCode\": 200,\n    \"userId\": "))
        << answer.body.toStdString();
    EXPECT_EQ(answer.header("Content-Type"), "application/json");
    EXPECT_EQ(answer.header("Cache-Control"), "private, max-age=0, s-maxage=0, no-cache, no-store");
    EXPECT_EQ(answer.header("Access-Control-Allow-Methods"), "HEAD, GET, OPTIONS, POST, PUT, DELETE");
    EXPECT_EQ(answer.header("Access-Control-Allow-Headers"),
        "Authorization, Origin, X-Requested-With, Content-Type, Accept, X-Filter");
    EXPECT_TRUE(answer.header("Access-Control-Allow-Origin").isNull());

    // The session serves as Bearer and as cookie.
    for (const QString& credential :
        { QStringLiteral("Authorization: Bearer ") + sessionHex, sessionCookieHeader(sessionHex) }) {
        // Both forms must lead to the same session: the answer repeats the id, which it leaves
        // empty for credentials that are no session.
        const HttpAnswer status = curl(s_port, QStringLiteral("GET"), QStringLiteral("/api/v1/status"), { credential });
        EXPECT_EQ(status.status, 200);
        EXPECT_EQ(status.json(),
            QJsonObject({ { "httpStatusCode", 200 }, { "userId", s_aliceId }, { "userSessionId", sessionHex } }));
    }
}

TEST_F(WebApiEndToEndTest, RefusedLoginsLookAlike)
{
    struct Row {
        const char* body;
        int status;
        const char* errorText;
    };
    // A wrong password, an unknown name, an account that is not active and JSON without
    // credentials must give one and the same text, so that a refusal does not tell which names
    // exist. Only a body that is not JSON is told apart, with 400.
    const Row rows[] = {
        { R"({"userName": "alice", "password": "sec"})", 401, "The username or password is invalid." },
        { R"({"userName": "nobody", "password": "x"})", 401, "The username or password is invalid." },
        { R"({"userName": "carol", "password": "Secret-1"})", 401, "The username or password is invalid." },
        { R"({})", 401, "The username or password is invalid." },
        { R"([1, 2])", 401, "The username or password is invalid." },
        { "userName=alice", 400, "Cannot create Request" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body);
        const HttpAnswer answer = curl(s_port, QStringLiteral("POST"), QStringLiteral("/api/v1/login"), {}, row.body);
        EXPECT_EQ(answer.status, row.status);
        // The whole object is compared, so an additional field that told the cases apart would
        // fail too.
        EXPECT_EQ(answer.json(), QJsonObject({ { "httpStatusCode", row.status }, { "errorText", row.errorText } }));
        if (row.status == 401) {
            // A 401 also overwrites the session cookie with an empty value, so a stale id does not
            // stay in the browser after a failed login.
            EXPECT_EQ(answer.headers("Set-Cookie"), QStringList { setCookieOf(QString()) });
        }
    }
}

TEST_F(WebApiEndToEndTest, EveryWayOfAuthenticatingHasItsAnswer)
{
    const QString bobSession = login(QStringLiteral("bob"), kPassword);
    const QString bobTokenHex = QString::fromLatin1(kBobToken.toHex());
    // A row with status 200 is checked by its userId and userSessionId, any other by its
    // errorText; the fields that do not apply are left at 0 or empty.
    struct Row {
        QStringList headers;
        int status;
        QString errorText;
        qint64 userId;
        QString userSessionId;
    };
    const QString expected = QStringLiteral("The Authorization HTTP-header or PelgarUserSessionId cookie expected");
    // A credential that cannot be read gives 400, one that reads well but is not accepted gives
    // 401: "xyz" is no hex, while "00ff" is hex that matches nothing. The scheme's letter case
    // does not matter. Access tokens and passwords answer with an empty userSessionId, since no
    // session stands behind them. A cookie that is no hex gets the same text as no cookie at all.
    // "Authorization;" is curl's way of sending that header with an empty value.
    const QList<Row> rows = {
        { {}, 400, expected, 0, {} },
        { { "Authorization: Bearer" }, 400, "Malformed the Authorization HTTP-header value", 0, {} },
        { { "Authorization: Digest abc" }, 400, "Unsupported Authorization scheme: Digest", 0, {} },
        { { "Authorization: Bearer xyz" }, 400, "The Bearer must be in hex format", 0, {} },
        { { "Authorization: Bearer 00ff" }, 401, "Wrong Bearer, please renew Web API Access Token", 0, {} },
        { { "Authorization: bearer " + bobSession }, 200, {}, s_bobId, bobSession },
        { { "Authorization: BEARER " + bobTokenHex }, 200, {}, s_bobId, "" },
        { { "Authorization: Bearer " + QString::fromLatin1(kCarolToken.toHex()) }, 401,
            "User status must be active for user carol", 0, {} },
        { { "Authorization: Bearer " + QString::fromLatin1(kOrphanToken.toHex()) }, 401,
            "User not found by userId=999.", 0, {} },
        // The password holds a colon: the credentials split at the first one.
        { { basic("alice:sec:ret") }, 200, {}, s_aliceId, "" },
        { { basic("alice:sec") }, 401, "Invalid password", 0, {} },
        { { basic("nobody:x") }, 401, "No such user \"nobody\"", 0, {} },
        { { basic("carol:Secret-1") }, 401, "User status must be active for user \"carol\"", 0, {} },
        { { basic("alice") }, 401, "Invalid authentication parameters", 0, {} },
        { { sessionCookieHeader(bobSession) }, 200, {}, s_bobId, bobSession },
        { { sessionCookieHeader("zz") }, 400, expected, 0, {} },
        // An empty header counts as absent: the cookie decides.
        { { "Authorization;", sessionCookieHeader(bobSession) }, 200, {}, s_bobId, bobSession },
        // The header wins over the cookie.
        { { "Authorization: Bearer 00ff", sessionCookieHeader(bobSession) }, 401,
            "Wrong Bearer, please renew Web API Access Token", 0, {} },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.headers.join(" | ").toStdString());
        const HttpAnswer answer = curl(s_port, QStringLiteral("GET"), QStringLiteral("/api/v1/status"), row.headers);
        EXPECT_EQ(answer.status, row.status);
        if (row.status == 200) {
            EXPECT_EQ(answer.json(),
                QJsonObject(
                    { { "httpStatusCode", 200 }, { "userId", row.userId }, { "userSessionId", row.userSessionId } }));
        } else {
            // The texts name the actual reason, unlike those of a refused login, which all read
            // the same.
            EXPECT_EQ(answer.json(), QJsonObject({ { "httpStatusCode", row.status }, { "errorText", row.errorText } }));
        }
    }
}

// A session id with one stray character is still nearly the whole credential. Whichever way it
// comes (Bearer, cookie, the events channel's cookie), the log tells that it was malformed and
// never shows it, and a client's mistake is no critical fault of the server.
TEST_F(WebApiEndToEndTest, AMalformedSessionIdIsNeverWrittenToTheLog)
{
    const QString live = login(QStringLiteral("bob"), kPassword);
    // The cases below cut and extend the id by position, so its length must be certain before they
    // mean anything.
    ASSERT_EQ(live.size(), 64);
    // The server is shared and its output still holds the lines of earlier tests. Only what comes
    // after this position is searched.
    const qsizetype logged = s_server->output().size();
    // One value is a full id plus a letter, 65 characters long; the other has the right length of
    // 64 but ends in "g", which is no hex digit. Between them they cover a wrong length and a
    // wrong character alone.
    for (const QString& malformed : { live + QLatin1Char('z'), live.left(63) + QLatin1Char('g') }) {
        SCOPED_TRACE(malformed.toStdString());
        EXPECT_EQ(curl(s_port, "GET", "/api/v1/status", { "Authorization: Bearer " + malformed }).json(),
            QJsonObject({ { "httpStatusCode", 400 }, { "errorText", "The Bearer must be in hex format" } }));
        EXPECT_EQ(curl(s_port, "GET", "/api/v1/status", { sessionCookieHeader(malformed) }).status, 400);
        // The events client gets the same value as its cookie. The channel is closed with 1008,
        // the WebSocket code for a policy violation.
        const std::unique_ptr<LineProcess> events = startEventsClient(s_port, "PelgarUserSessionId=" + malformed);
        EXPECT_EQ(jsonLine(events->waitForLine("closed")).value("closed").toInt(), 1008)
            << events->errorOutput().toStdString();
    }
    // Logged after all of the above: once this line is out, theirs are too.
    const std::unique_ptr<LineProcess> marker
        = startEventsClient(s_port, QString(), QStringLiteral("https://127.0.0.1:%1").arg(s_port + 1));
    EXPECT_FALSE(marker->waitForLine("refused").isNull()) << marker->errorOutput().toStdString();
    // The log comes through the output of another process and may lag behind the answers. Without
    // this wait the checks for absent text below could pass merely because the lines had not
    // arrived.
    ASSERT_TRUE(runUntil(
        [&] {
            return s_server->output().mid(logged).contains(
                QStringLiteral("WebSocket handshake from another origin refused"));
        },
        60000));
    const QString log = s_server->output().mid(logged);
    // Looks for pieces of 16 characters and not for the whole id, so an id that was shortened or
    // partly masked in the log is found too. Both malformed values still contain these pieces:
    // characters 0 to 15 here and 40 to 55 on the next line, well before the changed end.
    EXPECT_FALSE(log.contains(live.left(16))) << log.toStdString();
    EXPECT_FALSE(log.contains(live.mid(40, 16))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral(" CRITICAL "))) << log.toStdString();
    // Guards against silence: the checks above would also pass if the malformed ids were not
    // logged at all.
    EXPECT_TRUE(log.contains(QStringLiteral("WARNING"))) << log.toStdString();
}

TEST_F(WebApiEndToEndTest, ServerHealthIsForAdministratorsAndLogoutEndsTheSession)
{
    const QString aliceSession = login(QStringLiteral("alice"), kAlicePassword);
    const HttpAnswer health = curl(
        s_port, QStringLiteral("GET"), QStringLiteral("/api/v1/server-health"), { sessionCookieHeader(aliceSession) });
    ASSERT_EQ(health.status, 200) << health.body.toStdString();
    const QJsonObject json = health.json();
    // The list is alphabetical because QJsonObject sorts its keys. A field added to the answer or
    // dropped from it fails here.
    EXPECT_EQ(json.keys(),
        QStringList({ "cpuUsageByCurrentProcess", "cpuUsageByMainThread", "diskSpaceUsedByAttachments",
            "diskSpaceUsedByDatabase", "freeRam", "httpStatusCode", "maxProtocolVersion", "minProtocolVersion",
            "ramUsedByCurrentProcess", "serverVersion", "timestamp", "totalCpuUsage", "totalDiskSpace", "totalRam",
            "uptime" }));
    EXPECT_EQ(json.value("serverVersion").toString(), "2.6.1.25092914");
    EXPECT_EQ(json.value("minProtocolVersion").toInt(), 21);
    EXPECT_EQ(json.value("maxProtocolVersion").toInt(), 21);
    EXPECT_GT(json.value("totalRam").toInteger(), 0);
    // The server's first health question: the database's disk figures are there at once.
    EXPECT_GT(json.value("diskSpaceUsedByDatabase").toInteger(), 0);
    // Sizes differ from machine to machine, so they are checked only against zero and against each
    // other.
    EXPECT_GT(json.value("totalDiskSpace").toInteger(), json.value("diskSpaceUsedByDatabase").toInteger());

    // Bob's token is valid, so he passes authentication and is turned away only when a handler is
    // to be made for the request. That refusal comes as 500, not as 403.
    const HttpAnswer refused = curl(s_port, QStringLiteral("GET"), QStringLiteral("/api/v1/server-health"),
        { QStringLiteral("Authorization: Bearer ") + QString::fromLatin1(kBobToken.toHex()) });
    EXPECT_EQ(refused.status, 500);
    EXPECT_EQ(refused.json().value("errorText").toString(), "Cannot create RequestHandler for ServerHealthRequest");

    const HttpAnswer logout
        = curl(s_port, QStringLiteral("POST"), QStringLiteral("/api/v1/logout"), { sessionCookieHeader(aliceSession) });
    EXPECT_EQ(logout.status, 200);
    EXPECT_EQ(logout.json(), QJsonObject({ { "httpStatusCode", 200 } }));
    // Logout leaves the cookie in the client alone. It is the session on the server that ends,
    // which the next request proves by sending the same cookie again and getting 401.
    EXPECT_TRUE(logout.headers("Set-Cookie").isEmpty());
    const HttpAnswer after
        = curl(s_port, QStringLiteral("GET"), QStringLiteral("/api/v1/status"), { sessionCookieHeader(aliceSession) });
    EXPECT_EQ(after.status, 401);
    EXPECT_EQ(after.json().value("errorText").toString(), "Wrong Bearer, please renew Web API Access Token");
}

TEST_F(WebApiEndToEndTest, RoutesMethodsAndOptions)
{
    const QString token = QStringLiteral("Authorization: Bearer ") + QString::fromLatin1(kBobToken.toHex());
    struct Row {
        const char* method;
        const char* path;
        bool withToken;
        int status;
        QString errorText;
    };
    const QString noCredentials
        = QStringLiteral("The Authorization HTTP-header or PelgarUserSessionId cookie expected");
    // Under /api/ the credentials are checked before the route: the same GET of the login path is
    // told "Wrong request path" with a token and "expected" credentials without one. A trailing
    // slash makes a different path, whereas a query string does not take part in the match.
    const QList<Row> rows = {
        { "GET", "/api/v1/login", true, 400, "Wrong request path" },
        { "GET", "/api/v1/login", false, 400, noCredentials },
        { "PUT", "/api/v1/status", true, 400, "Wrong request path" },
        { "POST", "/api/v2/status", true, 400, "Wrong request path" },
        { "GET", "/api/vx", false, 400, noCredentials },
        { "GET", "/api/v1/status/", true, 400, "Wrong request path" },
        { "GET", "/api/v1/status?x=1", true, 200, {} },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.method) + " " + row.path);
        const HttpAnswer answer = curl(s_port, QString::fromLatin1(row.method), QString::fromLatin1(row.path),
            row.withToken ? QStringList { token } : QStringList {});
        EXPECT_EQ(answer.status, row.status);
        EXPECT_EQ(answer.header("Content-Type"), "application/json");
        EXPECT_EQ(answer.json().value("errorText").toString(), row.errorText);
        EXPECT_EQ(answer.json().value("httpStatusCode").toInt(), row.status);
    }
    // No credentials are sent here: OPTIONS is answered the same way for an API path, an existing
    // page and a path that leads nowhere.
    for (const char* path : { "/api/v1/login", "/index.html", "/anything" }) {
        SCOPED_TRACE(path);
        const HttpAnswer options = curl(s_port, QStringLiteral("OPTIONS"), QString::fromLatin1(path));
        EXPECT_EQ(options.status, 204);
        EXPECT_TRUE(options.body.isEmpty());
        EXPECT_EQ(options.header("Access-Control-Allow-Methods"), "HEAD, GET, OPTIONS, POST, PUT, DELETE");
        EXPECT_FALSE(options.header("Cache-Control").isNull());
        EXPECT_TRUE(options.header("Content-Type").isNull());
    }
}

TEST_F(WebApiEndToEndTest, StateChangingRequestsFromAnotherOriginAreRefused)
{
    const QString bobSession = login(QStringLiteral("bob"), kPassword);
    struct Row {
        const char* method;
        const char* path;
        QString origin;
        int status;
    };
    // Each part of the origin is varied in turn: the port, the scheme, the host, and the literal
    // "null" that browsers send for an opaque origin. The check is not limited to the API, as the
    // row for /index.html shows, and it comes before the question whether message 1 exists.
    const QList<Row> rows = {
        // Another port of the same host is the same site for the cookie, not the same origin.
        { "POST", "/api/v1/logout", QStringLiteral("https://127.0.0.1:%1").arg(s_port + 1), 403 },
        { "POST", "/api/v1/logout", QStringLiteral("http://127.0.0.1:%1").arg(s_port), 403 },
        { "POST", "/api/v1/logout", QStringLiteral("https://evil.example"), 403 },
        { "POST", "/api/v1/logout", QStringLiteral("null"), 403 },
        { "DELETE", "/api/v1/messages/1", QStringLiteral("https://evil.example"), 403 },
        { "POST", "/index.html", QStringLiteral("https://evil.example"), 403 },
        // Reading is not refused: the browser keeps the answer from the other page.
        { "GET", "/api/v1/status", QStringLiteral("https://evil.example"), 200 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.method) + " " + row.path + " from " + row.origin.toStdString());
        // The live session's cookie goes along with each request, so a 403 can come only from the
        // origin and not from missing credentials.
        const HttpAnswer answer = curl(s_port, QString::fromLatin1(row.method), QString::fromLatin1(row.path),
            { sessionCookieHeader(bobSession), QStringLiteral("Origin: ") + row.origin });
        EXPECT_EQ(answer.status, row.status);
        if (row.status == 403) {
            EXPECT_EQ(answer.json(),
                QJsonObject({ { "httpStatusCode", 403 }, { "errorText", "Cross-origin request refused" } }));
        }
    }
    // None of the refused logouts ended the session; one from our own pages does.
    EXPECT_EQ(curl(s_port, QStringLiteral("GET"), QStringLiteral("/api/v1/status"), { sessionCookieHeader(bobSession) })
                  .status,
        200);
    EXPECT_EQ(curl(s_port, QStringLiteral("POST"), QStringLiteral("/api/v1/logout"),
                  { sessionCookieHeader(bobSession), QStringLiteral("Origin: ") + ownOrigin() })
                  .status,
        200);
    EXPECT_EQ(curl(s_port, QStringLiteral("GET"), QStringLiteral("/api/v1/status"), { sessionCookieHeader(bobSession) })
                  .status,
        401);
}

TEST_F(WebApiEndToEndTest, BuiltInWelcomePage)
{
    struct Row {
        const char* path;
        int status;
        QByteArray bodyPart;
        QString contentType;
    };
    // No credentials are needed for these paths. The rows for missing pages leave contentType
    // null, which skips that check below.
    const QList<Row> rows = {
        { "/", 200, "<h1>Welcome to Pelgar Server</h1>", "text/html; charset=utf-8" },
        { "/index.html", 200, "href=\"styles.css\"", "text/html; charset=utf-8" },
        { "/styles.css", 200, "font-family: Verdana, sans-serif;", "text/css; charset=utf-8" },
        { "/missing.css", 404, "Resource not found: /missing.css", {} },
        { "/readme.txt", 404, "Resource not found: /readme.txt", {} },
        { "/index.htm", 404, "Resource not found: /index.htm", {} },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const HttpAnswer answer = curl(s_port, QStringLiteral("GET"), QString::fromLatin1(row.path));
        EXPECT_EQ(answer.status, row.status);
        EXPECT_TRUE(answer.body.contains(row.bodyPart)) << answer.body.toStdString();
        if (!row.contentType.isNull()) {
            EXPECT_EQ(answer.header("Content-Type"), row.contentType);
        }
        // Holds for the 404 answers as well as for the pages.
        EXPECT_EQ(answer.header("Cache-Control"), "private, max-age=0, s-maxage=0, no-cache, no-store");
    }
}

// The socket is judged by its first bytes without waiting for more than a complete request.
TEST_F(WebApiEndToEndTest, ShortAndPipelinedRequestsAreServedOverTheRawSocket)
{
    struct Row {
        QByteArray request;
        int responses;
        QByteArray lastBodyPart;
    };
    // The first request has no header lines at all, not even Host, and must still be served. In
    // the second row both requests arrive in one write. The text expected last belongs to the
    // API's refusal for missing credentials, so the events request was answered as ordinary HTTP
    // and not taken for a WebSocket upgrade.
    const QList<Row> rows = {
        { "GET / HTTP/1.1\r\n\r\n", 1, "</html>" },
        // A pipelined events request behind the first stays with the HTTP server.
        { "GET /styles.css HTTP/1.1\r\nHost: x\r\nConnection: keep-alive\r\n\r\n"
          "GET /api/v1/events HTTP/1.1\r\nHost: x\r\n\r\n",
            2, "PelgarUserSessionId cookie expected" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.request.toStdString());
        RawHttpsConnection connection(s_port);
        ASSERT_TRUE(connection.waitForEncrypted());
        connection.write(row.request);
        // Waits for text from the last body, so by the time the answers are counted all the
        // expected ones are in.
        EXPECT_TRUE(connection.waitForReceived(row.lastBodyPart)) << connection.received().toStdString();
        const QByteArray received = connection.received();
        // The trailing space makes this match status lines. A page that contained "HTTP/1.1 " in
        // its body would upset the count.
        EXPECT_EQ(received.count("HTTP/1.1 "), row.responses);
        EXPECT_TRUE(received.startsWith("HTTP/1.1 200 OK\r\n")) << received.left(200).toStdString();
    }
}

namespace {

// What the server sent on a fresh TLS connection after the bytes, until it closed or the bound
// passed; whether it closed.
struct RawExchange {
    QByteArray received;
    // Stays false when the bound passes first, and also when TLS never came up.
    bool closed = false;
};

// A complete answer at the start of the bytes: its header block and the body its length declares.
bool hasCompleteAnswer(const QByteArray& bytes)
{
    // takeFrom works on the very array it is given. The copy keeps the caller's bytes whole, so
    // the next poll can go on adding to them.
    QByteArray copy = bytes;
    return HttpAnswer::takeFrom(copy).has_value();
}

// Until the server closed the connection, or only until a complete answer when it is to stay.
RawExchange exchangeRaw(quint16 port, const QByteArray& bytes, bool untilAnswer)
{
    QSslSocket socket;
    // The handshake then does not fail over a certificate that this client cannot verify.
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    RawExchange exchange;
    if (!runUntil([&] { return socket.isEncrypted(); }, kGenerousWaitMs)) {
        // Returns no bytes and closed as false. A row that expects a refusal fails on both, a row
        // that expects an answer fails on the missing bytes.
        return exchange;
    }
    socket.write(bytes);
    // Refusals come at once. The bound stays below the 60 s after which the server closes an idle
    // kept-alive connection, so that a close seen here is the refusal's own.
    constexpr int kBelowTheIdleCloseMs = 50000;
    runUntil(
        [&] {
            exchange.received += socket.readAll();
            // A kept connection would not close by itself within the bound, so for those rows the
            // complete answer ends the wait.
            return untilAnswer ? hasCompleteAnswer(exchange.received)
                               : socket.state() == QAbstractSocket::UnconnectedState;
        },
        kBelowTheIdleCloseMs);
    // Takes what arrived after the last poll, for example when the bound has passed; bytes
    // received before a close can still be read.
    exchange.received += socket.readAll();
    // For a connection that is to stay this is a snapshot: it was still open when its answer was
    // complete.
    exchange.closed = socket.state() == QAbstractSocket::UnconnectedState;
    return exchange;
}

// The boundary is passed twice, as the parameter text of the header and as the delimiter in the
// body, so that a quoted or upper-case parameter can name the same delimiter. The caller supplies
// everything after the file's content through end, which lets it leave the closing delimiter out
// or damage it. The content is put into the JSON as it is and must not contain quotes or
// backslashes.
QByteArray multipartShare(qint64 roomId, const QByteArray& boundaryParameter, const QByteArray& boundary,
    const QByteArray& end, const QByteArray& authorization, const QByteArray& content = "framed")
{
    const QByteArray body = "--" + boundary
        + "\r\nContent-Disposition: form-data; name=\"message\"\r\nContent-Type: application/json\r\n\r\n"
          "{\"content\":\""
        + content + "\"}\r\n--" + boundary
        + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n"
          "Content-Type: application/octet-stream\r\n\r\nfile"
        + end;
    // Content-Length is counted from the body actually built, so it is true even when the closing
    // delimiter is missing. What such a request gets refused for is the multipart framing, not a
    // wrong length.
    return "POST /api/v1/share-files?roomId=" + QByteArray::number(roomId)
        + " HTTP/1.1\r\nHost: x\r\nConnection: keep-alive\r\nAuthorization: " + authorization
        + "\r\nContent-Type: multipart/form-data; " + boundaryParameter
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace

TEST_F(WebApiEndToEndTest, RequestsThatCannotBeReadAreRefusedAtOnce)
{
    const QByteArray bob = basicAuthorization(QStringLiteral("bob:") + kPassword);
    // The regular ending: line end, closing delimiter with two more dashes, line end. The rows for
    // unclosed bodies differ from it only by the last dashes or by the last line end.
    const QByteArray closeEnd = "\r\n--b0und--\r\n";
    // Each refusal says why.
    const auto refused = [](const QByteArray& text) {
        return "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Type: text/plain; charset=utf-8\r\n"
               "Content-Length: "
            + QByteArray::number(text.size()) + "\r\n\r\n" + text;
    };
    const QByteArray notOneLength = refused("The Content-Length is not one decimal count.");
    const QByteArray badRequestLine = refused("Malformed request line.");
    const QByteArray unclosed = refused("The multipart body does not close within its Content-Length.");
    struct Row {
        const char* name;
        QByteArray request;
        // The start of the answer; the connection closes after it unless kept is set.
        QByteArray answer;
        // Also decides how the exchange is read: until the answer is complete when set, until the
        // server closes when not.
        bool kept = false;
    };
    // The row with the control byte gives its length because the zero bytes would otherwise end
    // the literal: 18 characters of text, the byte 0x13 and three zeros make 22. The accepted
    // uploads are authorized as bob and really post to the release room, so later tests must not
    // assume that this room is empty or read.
    const QList<Row> rows = {
        { "two lengths that differ",
            "POST /api/v1/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
            "Content-Length: 4\r\n\r\n{}",
            notOneLength },
        { "a length that is no number", "GET /api/v1/status HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n",
            notOneLength },
        { "chunked body", "POST /api/v1/logout HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
            refused("A body framed by Transfer-Encoding is not taken; send its Content-Length.") },
        { "a space inside the method", "G ET /api/v1/status HTTP/1.1\r\nHost: x\r\n\r\n", badRequestLine },
        { "an unknown method", "BREW /api/v1/status HTTP/1.1\r\nHost: x\r\n\r\n", badRequestLine },
        { "a long unknown method", "PROPFIND /api/v1/status HTTP/1.1\r\nHost: x\r\n\r\n", badRequestLine },
        // No line end ever comes, but no request line holds these bytes (a frame's length, here).
        { "a control byte before the line's end", QByteArray("GET /api/v1/status\x13\0\0\0", 22), badRequestLine },
        // The kit reads method names in any letter case: this one is answered like GET.
        { "a lower-case method", "get / HTTP/1.1\r\nHost: x\r\nConnection: keep-alive\r\n\r\n",
            "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n", true },
        { "multipart without its close delimiter",
            multipartShare(s_releaseRoomId, "boundary=b0und", "b0und", "\r\n--b0und\r\n", bob), unclosed },
        { "multipart whose close delimiter lacks its line end",
            multipartShare(s_releaseRoomId, "boundary=b0und", "b0und", "\r\n--b0und--", bob), unclosed },
        { "multipart without parts",
            "POST /api/v1/share-files?roomId=1 HTTP/1.1\r\nHost: x\r\nAuthorization: " + bob
                + "\r\nContent-Type: multipart/form-data; boundary=b0und\r\nContent-Length: 0\r\n\r\n",
            unclosed },
        { "quoted boundary", multipartShare(s_releaseRoomId, "boundary=\"b0und\"", "b0und", closeEnd, bob),
            "HTTP/1.1 200 OK\r\n", true },
        { "upper-case boundary parameter",
            multipartShare(s_releaseRoomId, "BOUNDARY=b0und; charset=utf-8", "b0und", closeEnd, bob),
            "HTTP/1.1 200 OK\r\n", true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const RawExchange exchange = exchangeRaw(s_port, row.request, row.kept);
        EXPECT_TRUE(exchange.received.startsWith(row.answer)) << exchange.received.left(300).toStdString();
        EXPECT_EQ(exchange.closed, !row.kept);
        if (!row.kept) {
            // A refusal is compared in full, which also proves that nothing follows it. Served
            // answers are checked only by their start.
            EXPECT_EQ(exchange.received, row.answer);
        }
    }
}

// A web call passes the gate of framed messages, session step included: an upload whose session
// ends while its body is on the way is refused once the body has come, and posts nothing.
TEST_F(WebApiEndToEndTest, AnUploadWhoseSessionEndedOnTheWayIsRefusedByTheGate)
{
    const QString bobSession = login(QStringLiteral("bob"), kPassword);
    // The wording occurs nowhere else in these tests, so finding it in the room would mean that
    // this upload was posted.
    const QByteArray text = "posted after its session ended";
    const QByteArray request = multipartShare(
        s_releaseRoomId, "boundary=b0und", "b0und", "\r\n--b0und--\r\n", "Bearer " + bobSession.toLatin1(), text);
    RawHttpsConnection upload(s_port);
    ASSERT_TRUE(upload.waitForEncrypted());
    // Holds back the last 8 of the 13 closing bytes, "0und--" and the line end. The body is then
    // shorter than its Content-Length and its delimiter is incomplete, so the server has to wait
    // for the rest.
    upload.write(request.chopped(8));
    ASSERT_TRUE(upload.waitForWritten());
    // The logout's round trip comes after the upload's header block has reached the server, which
    // admits the call by its headers.
    EXPECT_EQ(curl(s_port, QStringLiteral("POST"), QStringLiteral("/api/v1/logout"),
                  { QStringLiteral("Authorization: Bearer ") + bobSession })
                  .status,
        200);
    // Completes the body only now, after the session has ended.
    upload.write(request.right(8));
    std::optional<HttpAnswer> answer;
    QByteArray received;
    ASSERT_TRUE(runUntil([&] {
        // A fresh copy for each poll, since takeFrom works on the array it is given and the answer
        // may still be incomplete.
        received = upload.received();
        answer = HttpAnswer::takeFrom(received);
        return answer.has_value();
    }));
    // The refusal has the same form as the one for a health request by a user who is no
    // administrator: no handler is made for the call.
    EXPECT_EQ(answer->status, 500) << answer->body.toStdString();
    EXPECT_EQ(
        answer->json().value("errorText").toString(), "Cannot create RequestHandler for CreateTextMessageRequest");
    const HttpAnswer messages = curl(s_port, QStringLiteral("GET"),
        QStringLiteral("/api/v1/rooms/%1/messages?direction=back&limit=500").arg(s_releaseRoomId),
        { basic(QStringLiteral("alice:") + kAlicePassword) });
    // Has to hold before the next check, because an error answer would not contain the text
    // either.
    ASSERT_EQ(messages.status, 200);
    EXPECT_FALSE(messages.body.contains(text));
}

TEST_F(WebApiEndToEndTest, HttpOneOneConnectionsAreKeptUnlessEitherSideSaysClose)
{
    // curl names each connection it opens: a second request on the first connection opens none.
    const auto connects = [](const QStringList& options) {
        QProcess process;
        const QString url = QStringLiteral("https://127.0.0.1:%1/").arg(s_port);
        process.start(QStringLiteral("curl"),
            QStringList { QStringLiteral("-k"), QStringLiteral("-s"), QStringLiteral("--max-time"),
                QStringLiteral("60"), QStringLiteral("-w"), QStringLiteral("%{http_code} %{num_connects}\n") }
                + options
                + QStringList { QStringLiteral("-o"), QStringLiteral("/dev/null"), url, QStringLiteral("-o"),
                    QStringLiteral("/dev/null"), url });
        // If curl cannot be started, the process is not running either and the wait ends at once;
        // the empty output then fails the caller's comparison.
        EXPECT_TRUE(runUntil([&] { return process.state() == QProcess::NotRunning; }, 60000));
        return process.readAllStandardOutput();
    };
    // With "200 1" and then "200 0" the second transfer reused the first connection. With HTTP/1.0
    // or a Connection: close header each transfer has to open its own.
    EXPECT_EQ(connects({}), QByteArray("200 1\n200 0\n"));
    EXPECT_EQ(connects({ QStringLiteral("--http1.0") }), QByteArray("200 1\n200 1\n"));
    EXPECT_EQ(connects({ QStringLiteral("-H"), QStringLiteral("Connection: close") }), QByteArray("200 1\n200 1\n"));

    const HttpAnswer kept = curl(s_port, QStringLiteral("GET"), QStringLiteral("/"));
    EXPECT_EQ(kept.header(QStringLiteral("Connection")), QStringLiteral("keep-alive"));
    const HttpAnswer closed
        = curl(s_port, QStringLiteral("GET"), QStringLiteral("/"), { QStringLiteral("Connection: close") });
    EXPECT_EQ(closed.header(QStringLiteral("Connection")), QStringLiteral("close"));
}

namespace {

// The "event" records among the client's lines, once there are at least that many.
QList<QJsonObject> waitForEvents(LineProcess& client, int count)
{
    QList<QJsonObject> events;
    runUntil(
        [&] {
            // The client's lines are read from the beginning on each poll. Without clearing,
            // events seen before would be counted again.
            events.clear();
            for (const QString& line : client.lines()) {
                const QJsonObject record = jsonLine(line);
                if (record.contains("event")) {
                    events.append(record.value("event").toObject());
                }
            }
            return events.size() >= count;
        },
        kGenerousWaitMs);
    return events;
}

QJsonObject onlyMessageOf(const QJsonObject& event)
{
    const QJsonArray messages = event.value("data").toObject().value("messages").toArray();
    // Only records a failure, since a fatal assertion cannot be used in a function that returns a
    // value. With an empty array at(0) is undefined and an empty object is returned, so the
    // caller's checks fail without a crash.
    EXPECT_EQ(messages.size(), 1);
    return messages.at(0).toObject();
}

} // namespace

TEST_F(WebApiEndToEndTest, EventsChannelAdmitsALiveSessionCookieFromOurOwnPagesOnly)
{
    raw_protocol::LoggedInClient alice(s_port, QStringLiteral("alice"), kAlicePassword);
    const QString live = login(QStringLiteral("bob"), kPassword);
    // A second session of the same user. Ending it must leave the first one alive, as the rows
    // below that are admitted rely on.
    const QString ended = login(QStringLiteral("bob"), kPassword);
    ASSERT_EQ(curl(s_port, "POST", "/api/v1/logout", { sessionCookieHeader(ended) }).status, 200);
    const qsizetype logged = s_server->output().size();
    struct Row {
        QString cookie;
        QString origin;
        // 0: admitted; otherwise the close code, or the HTTP status of a refused upgrade.
        int closeCode;
        int refusedStatus;
    };
    // With two cookies of the same name the first one matters in different ways: a malformed "zz"
    // gets the channel refused although a live id follows, while a well-formed but ended id is
    // passed over and the live one admits. An empty origin is no obstacle. A foreign origin is
    // refused before the upgrade with an HTTP status, even with a live session.
    const QList<Row> rows = {
        { "", "", 1008, 0 },
        { "PelgarUserSessionId=" + ended, "", 1008, 0 },
        { "PelgarUserSessionId=zz; PelgarUserSessionId=" + live, "", 1008, 0 },
        { "PelgarUserSessionId=" + ended + "; PelgarUserSessionId=" + live, "", 0, 0 },
        { "PelgarUserSessionId=" + live, ownOrigin(), 0, 0 },
        { "PelgarUserSessionId=" + live, QStringLiteral("https://127.0.0.1:%1").arg(s_port + 1), 0, 403 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE((row.cookie + " from " + row.origin).toStdString());
        const std::unique_ptr<LineProcess> client = startEventsClient(s_port, row.cookie, row.origin);
        if (row.refusedStatus != 0) {
            EXPECT_EQ(jsonLine(client->waitForLine("refused")).value("refused").toInt(), row.refusedStatus)
                << client->errorOutput().toStdString();
            continue;
        }
        // Channels without a live session open as well: the upgrade succeeds first, and the
        // refusal follows as a close code with its reason.
        ASSERT_FALSE(client->waitForLine("open").isNull()) << client->errorOutput().toStdString();
        if (row.closeCode != 0) {
            const QJsonObject closed = jsonLine(client->waitForLine("closed"));
            EXPECT_EQ(closed.value("closed").toInt(), row.closeCode);
            EXPECT_EQ(closed.value("reason").toString(), "Authentication failed");
            continue;
        }
        // The time makes the text differ from row to row, so the event received must belong to
        // this row's post. Receiving it proves that the channel delivers and has not merely been
        // opened.
        const QString text = QStringLiteral("admitted %1").arg(QDateTime::currentMSecsSinceEpoch());
        ASSERT_NE(postNatively(alice, s_releaseRoomId, text), 0);
        const QList<QJsonObject> events = waitForEvents(*client, 1);
        ASSERT_FALSE(events.isEmpty());
        EXPECT_EQ(onlyMessageOf(events.first()).value("text").toString(), text);
    }
    // The refusals are the server's own ends of a channel, and logged as such.
    EXPECT_TRUE(runUntil(
        [&] {
            return s_server->output().mid(logged).contains(
                QStringLiteral("Refused an events channel without a live session; closing the connection."));
        },
        60000))
        << s_server->output().mid(logged).toStdString();
}

TEST_F(WebApiEndToEndTest, EventsOfMemberRoomsArriveInTheirOrder)
{
    raw_protocol::LoggedInClient alice(s_port, QStringLiteral("alice"), kAlicePassword);
    const QString bobSession = login(QStringLiteral("bob"), kPassword);
    const std::unique_ptr<LineProcess> bob = startEventsClient(s_port, "PelgarUserSessionId=" + bobSession);
    // The posts must wait for the open channel; the expected sequence below begins with the very
    // first of them.
    ASSERT_FALSE(bob->waitForLine("open").isNull()) << bob->errorOutput().toStdString();

    // Bob is no member of the notes room: its message gives him nothing, so the first event he
    // sees is the release room's.
    ASSERT_NE(postNatively(alice, s_notesRoomId, QStringLiteral("private note")), 0);
    const qint64 topId = postNatively(alice, s_releaseRoomId, QStringLiteral("ship it"));
    ASSERT_NE(topId, 0);
    // Naming topId as the parent makes this a comment. It changes the parent too, which adds an
    // event of its own.
    const qint64 commentId = postNatively(alice, s_releaseRoomId, QStringLiteral("shipped"), topId);
    ASSERT_NE(commentId, 0);

    // The first post gives two events, the message and its room. The comment gives three: itself,
    // its parent with the new count, and the room again.
    const QList<QJsonObject> events = waitForEvents(*bob, 5);
    ASSERT_EQ(events.size(), 5) << bob->lines().join('\n').toStdString();
    QStringList types;
    for (const QJsonObject& event : events) {
        types.append(event.value("type").toString());
    }
    EXPECT_EQ(types,
        QStringList(
            { "TextMessagesCreated", "RoomUpdated", "TextMessagesCreated", "TextMessagesUpdated", "RoomUpdated" }));
    const QJsonObject top = onlyMessageOf(events.at(0));
    EXPECT_EQ(top.value("messageId").toInteger(), topId);
    EXPECT_EQ(top.value("text").toString(), "ship it");
    EXPECT_EQ(top.value("userId").toInteger(), s_aliceId);
    EXPECT_EQ(top.value("roomId").toInteger(), s_releaseRoomId);
    EXPECT_EQ(top.value("commentCount").toInt(), 0);
    const QJsonObject room = events.at(1).value("data").toObject().value("room").toObject();
    EXPECT_EQ(room.value("roomId").toInteger(), s_releaseRoomId);
    EXPECT_EQ(room.value("lastMessage").toObject().value("messageId").toInteger(), topId);
    // Only a lower bound, because earlier tests on the shared server may have left unread messages
    // in this room.
    EXPECT_GE(room.value("unreadMessageCount").toInt(), 1);
    const QJsonObject comment = onlyMessageOf(events.at(2));
    EXPECT_EQ(comment.value("messageId").toInteger(), commentId);
    EXPECT_EQ(comment.value("parentMessageId").toInteger(), topId);
    EXPECT_EQ(comment.value("commentCount").toInt(), 0);
    const QJsonObject parent = onlyMessageOf(events.at(3));
    EXPECT_EQ(parent.value("messageId").toInteger(), topId);
    // The count was 0 in the event of the parent's creation and is 1 here, so the update carries
    // the state after the comment.
    EXPECT_EQ(parent.value("commentCount").toInt(), 1);
    // The comment's form does not ask for a discussion it cannot have.
    EXPECT_FALSE(s_server->output().contains("Top level TextMessage expected"));
}

TEST_F(WebApiEndToEndTest, TheChannelClosesNormallyWhenItsSessionEnds)
{
    const QString bobSession = login(QStringLiteral("bob"), kPassword);
    const std::unique_ptr<LineProcess> bob = startEventsClient(s_port, "PelgarUserSessionId=" + bobSession);
    ASSERT_FALSE(bob->waitForLine("open").isNull()) << bob->errorOutput().toStdString();
    ASSERT_EQ(curl(s_port, "POST", "/api/v1/logout", { sessionCookieHeader(bobSession) }).status, 200);
    const QJsonObject closed = jsonLine(bob->waitForLine("closed"));
    // 1000 is the normal closure of the WebSocket protocol. A client can thus tell the end of its
    // session from a refusal, which closes with 1008 and a reason.
    EXPECT_EQ(closed.value("closed").toInt(), 1000);
    EXPECT_EQ(closed.value("reason").toString(), "");
}

TEST_F(WebApiEndToEndTest, ADeletedRoomIsAnnouncedToItsFormerMembers)
{
    raw_protocol::LoggedInClient alice(s_port, QStringLiteral("alice"), kAlicePassword);
    const QString bobSession = login(QStringLiteral("bob"), kPassword);
    const std::unique_ptr<LineProcess> bob = startEventsClient(s_port, "PelgarUserSessionId=" + bobSession);
    ASSERT_FALSE(bob->waitForLine("open").isNull()) << bob->errorOutput().toStdString();
    // The room is gone for the rest of the suite, so no other test may count on it.
    alice.send(kDeleteRoomRequest, alice.request().int64(s_doomedRoomId));
    ASSERT_TRUE(alice.expect(kDeleteRoomResponse));
    const QList<QJsonObject> events = waitForEvents(*bob, 1);
    ASSERT_FALSE(events.isEmpty());
    // Compares the whole event: besides its type it carries the room's id and nothing else about
    // the room.
    EXPECT_EQ(events.first(),
        QJsonObject({ { "type", "RoomDeleted" }, { "data", QJsonObject { { "roomId", s_doomedRoomId } } } }));
}

namespace web_account_change_test {

// GET /api/v1/status on a connection of its own; an answer with no status when none comes.
HttpAnswer statusOver(RawHttpsConnection& connection, const QByteArray& authorization)
{
    // Names no Connection and no Origin header. The caller opens the connection beforehand, so no
    // handshake delays the request.
    connection.write("GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + authorization + "\r\n\r\n");
    std::optional<HttpAnswer> answer;
    const bool isAnswered = runUntil([&] {
        QByteArray received = connection.received();
        answer = HttpAnswer::takeFrom(received);
        return answer.has_value();
    });
    return isAnswered ? *answer : HttpAnswer();
}

// The status is fixed because both ways in, by session and by password, refuse a changed account
// with 401.
QJsonObject refusal(const QString& text)
{
    return QJsonObject({ { "httpStatusCode", 401 }, { "errorText", text } });
}

// What an administrator does to bob's account while his web session is live, and what that
// session is told from the change's answer on.
struct AccountChangeOnTheWeb {
    const char* name;
    quint16 requestType;
    quint16 responseType;
    // The request's items after bob's id.
    raw_protocol::Items (*rest)(raw_protocol::Items items);
    const char* sessionRefusal;
    // When bob's user name and password are still his: the refusal they get now. Made active
    // again, they let him in.
    const char* basicRefusal;
};

// googletest finds this by the argument's namespace. Without it a failing case would be shown as
// the raw bytes of the struct, mostly pointers.
void PrintTo(const AccountChangeOnTheWeb& change, std::ostream* os)
{
    *os << change.name;
}

// Lambdas without captures convert to the plain function pointer, so the table needs no other
// storage. Each adds what its request needs after the user id: one status byte, one new name, or
// two strings, the password bob logs in with and then the new one. The suspended case quotes the
// name only in the refusal by password.
const AccountChangeOnTheWeb kAccountChangesOnTheWeb[] = {
    { "Suspended", kSetUserStatusRequest, kSetUserStatusResponse,
        [](raw_protocol::Items items) { return items.int8(kSuspended); }, "User status must be active for user bob",
        "User status must be active for user \"bob\"" },
    { "Renamed", kSetUserNameRequest, kSetUserNameResponse,
        [](raw_protocol::Items items) { return items.string(QStringLiteral("robert")); },
        "The user name or password has changed: log in again.", nullptr },
    { "PasswordChanged", kSetUserPasswordRequest, kSetUserPasswordResponse,
        [](raw_protocol::Items items) { return items.string(kPassword).string(QStringLiteral("Other-2")); },
        "The user name or password has changed: log in again.", nullptr },
};

// Has no server of its own to share: each case starts one in the test body, so a suspended or
// renamed bob cannot disturb another case.
class WebSessionOfAChangedAccountByChangeTest : public ::testing::TestWithParam<AccountChangeOnTheWeb> { };

// An administrator blocks, renames or gives a new password to bob: his web session lingers a
// moment, as his native ones do so that their clients hear why, but from the change's answer on it
// is no longer a way in, and it is told the reason that holds for its user.
TEST_P(WebSessionOfAChangedAccountByChangeTest, IsRefusedFromTheChangesAnswerOnAndToldWhy)
{
    const AccountChangeOnTheWeb& change = GetParam();
    const QString storageDir
        = test_support::makeScratchDir(QStringLiteral("web-account-change")) + QStringLiteral("/storage");
    const Accounts accounts = prepareAccounts(storageDir);
    ServerProcess server;
    const quint16 port = startServer(server, storageDir);
    ASSERT_NE(port, 0) << server.output().toStdString();
    const QString bobSession = web_api_test::login(port, QStringLiteral("bob"), kPassword);
    // An empty id would be refused as well, and the test would then say nothing about a session
    // that was once live.
    ASSERT_FALSE(bobSession.isEmpty());
    raw_protocol::LoggedInClient alice(port, QStringLiteral("alice"), kAlicePassword);
    // Connected beforehand, so that their requests follow the change's answer at once.
    RawHttpsConnection bySession(port);
    // A second connection, because the check by password follows the one by session and must not
    // depend on the state in which that left its connection.
    RawHttpsConnection byPassword(port);
    ASSERT_TRUE(bySession.waitForEncrypted());
    ASSERT_TRUE(byPassword.waitForEncrypted());

    alice.send(change.requestType, change.rest(alice.request().int64(accounts.bobId)));
    // The refusal is owed only from the change's answer on, so the answer has to be in before the
    // session is tried.
    ASSERT_TRUE(alice.expect(change.responseType));
    EXPECT_EQ(statusOver(bySession, "Bearer " + bobSession.toLatin1()).json(),
        refusal(QString::fromUtf8(change.sessionRefusal)));
    if (change.basicRefusal == nullptr) {
        return;
    }
    const QByteArray bobsPassword = basicAuthorization(QStringLiteral("bob:") + kPassword);
    // Name and password are still right here, so the refusal can come only from the account's
    // status.
    EXPECT_EQ(statusOver(byPassword, bobsPassword).json(), refusal(QString::fromUtf8(change.basicRefusal)));

    alice.send(kSetUserStatusRequest, alice.request().int64(accounts.bobId).int8(kActive));
    ASSERT_TRUE(alice.expect(kSetUserStatusResponse));
    // The same credentials that were just refused are accepted again, so the suspension had left
    // the name and the password untouched.
    EXPECT_EQ(curl(port, "GET", "/api/v1/status", { basic(QStringLiteral("bob:") + kPassword) }).status, 200);
}

// The names become the last part of each test's name, as in ".../Renamed". googletest requires
// them to be unique and to consist of letters, digits and underscores, which applies to any name
// added to the table.
INSTANTIATE_TEST_SUITE_P(Changes, WebSessionOfAChangedAccountByChangeTest, ::testing::ValuesIn(kAccountChangesOnTheWeb),
    [](const ::testing::TestParamInfo<AccountChangeOnTheWeb>& change) { return std::string(change.param.name); });

} // namespace web_account_change_test
