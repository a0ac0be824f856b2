/*
 * Runs a real server with a web root and checks what it serves, first with curl and then with
 * headless chromium driven by a Python script. The suite builds one web root, one storage and one
 * server, which the tests share, so messages posted by one test stay in the rooms for the next.
 * The browser tests hand page addresses to browser_driver.py, wait for the lines it prints and
 * read the JSON in them. Lines carry the index of their page, counted from 0 in the order of the
 * addresses. Native posts and curl requests act as the other participants.
 */
#include "RawProtocolSteps.h"
#include "ServerProcess.h"
#include "TestEnvironment.h"
#include "TestPrinters.h"
#include "WebApiTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <gtest/gtest.h>

using namespace web_api_test;

// A server with a web root holding the test pages, a file beside the root, a link from the root
// to that file and a folder named like a page.
class WebRootEndToEndTest : public ::testing::Test {
protected:
    // Runs once before the first test. The web root and the storage have to be complete before the
    // server starts on them.
    static void SetUpTestSuite()
    {
        const QString dir = test_support::makeScratchDir(QStringLiteral("web-root"));
        s_webRoot = dir + QStringLiteral("/web");
        // One call makes the web root and, inside it, the folder with a page's name; the copies
        // below need the root to exist.
        ASSERT_TRUE(QDir().mkpath(s_webRoot + QStringLiteral("/folder.html")));
        for (const QString& page :
            { QStringLiteral("app.html"), QStringLiteral("other-origin.html"), QStringLiteral("login.html") }) {
            ASSERT_TRUE(QFile::copy(scriptPath(QStringLiteral("web/") + page), s_webRoot + QLatin1Char('/') + page));
        }
        QFile outside(dir + QStringLiteral("/outside.html"));
        ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
        outside.write("secret outside the web root");
        outside.close();
        // The link itself lies inside the root while its target lies beside it, so a check of the
        // requested path alone would let it through.
        ASSERT_TRUE(QFile::link(outside.fileName(), s_webRoot + QStringLiteral("/link.html")));
        s_accounts = prepareAccounts(dir + QStringLiteral("/storage"));
        // The object is kept even when the start fails, because SetUp prints its output.
        s_server = new ServerProcess();
        s_port
            = startServer(*s_server, dir + QStringLiteral("/storage"), { QStringLiteral("--web-root-dir"), s_webRoot });
    }

    static void TearDownTestSuite()
    {
        // The suite owns this raw pointer; deleting it here ends its use after the last test.
        delete s_server;
        s_server = nullptr;
    }

    // Stops each test at once with the server's own output when no port was obtained, instead of
    // letting each request fail separately.
    void SetUp() override { ASSERT_NE(s_port, 0) << s_server->output().toStdString(); }

    static inline QString s_webRoot;
    static inline Accounts s_accounts;
    static inline ServerProcess* s_server = nullptr;
    static inline quint16 s_port = 0;
};

TEST_F(WebRootEndToEndTest, FilesAreServedFromInsideTheWebRootOnly)
{
    // The expected text is a QString because some rows build it from s_webRoot, which is known
    // only once the suite is set up.
    struct Row {
        const char* path;
        int status;
        QString bodyPart;
    };
    // Two rows climb out of the root: "/folder/../../outside.html" goes one level down and two up,
    // so it ends beside the root just like "/../outside.html". The link is refused although its
    // name is inside. The folder named like a page is found but cannot be read, hence 500 and not
    // 404. "/" is looked up as /index.html, which this root does not have.
    const QList<Row> rows = {
        { "/app.html", 200, "<title>Web API test page</title>" },
        { "/../outside.html", 404, "Resource not found: /../outside.html" },
        { "/folder/../../outside.html", 404, "Resource not found: /folder/../../outside.html" },
        { "/link.html", 404, "Resource not found: /link.html" },
        { "/folder.html", 500, "Cannot read file: " + QFileInfo(s_webRoot + "//folder.html").absoluteFilePath() },
        { "/nope.html", 404,
            "Resource not found: /nope.html<br/>" + QFileInfo(s_webRoot + "//nope.html").absoluteFilePath() },
        { "/", 404, "Resource not found: /index.html" },
    };
    for (const Row& row : rows) {
        // The rows share the same checks, so the trace tells which path failed.
        SCOPED_TRACE(row.path);
        const HttpAnswer answer = curl(s_port, QStringLiteral("GET"), QString::fromLatin1(row.path));
        EXPECT_EQ(answer.status, row.status);
        EXPECT_TRUE(answer.body.contains(row.bodyPart.toUtf8())) << answer.body.toStdString();
        // Looks for the outside file's content in each answer, whatever its status, so a leak
        // shows even behind an error code.
        EXPECT_FALSE(answer.body.contains("secret outside"));
    }
    EXPECT_EQ(curl(s_port, QStringLiteral("GET"), QStringLiteral("/app.html")).header("Content-Type"),
        "text/html; charset=utf-8");
}

// Debian's chromium, headless, runs a page of this server that logs in with fetch, reads its
// status, opens the events channel and shows the event of a native client's post; then a page
// of another origin (a second server on another port of the host) tries the user's session.
TEST_F(WebRootEndToEndTest, ABrowserPageSeesANativePostAndAnotherOriginIsRefused)
{
    ASSERT_TRUE(QFileInfo::exists(QStringLiteral("/usr/bin/chromium"))) << "scripts/install-deps.sh installs chromium";
    // The second server has its own storage but the same web root. A different port makes it
    // another origin, yet cookies are not separated by port, so the browser still holds Bob's
    // session cookie for this host.
    const QString otherDir = test_support::makeScratchDir(QStringLiteral("other-origin"));
    prepareAccounts(otherDir + QStringLiteral("/storage"));
    ServerProcess otherServer;
    const quint16 otherPort = startServer(
        otherServer, otherDir + QStringLiteral("/storage"), { QStringLiteral("--web-root-dir"), s_webRoot });
    ASSERT_NE(otherPort, 0) << otherServer.output().toStdString();

    const QString text = QStringLiteral("hello browser");
    // The port is filled in first, then password and text together in one pass. The encoded text
    // contains "%20", which a further single replacement could take for a placeholder.
    LineProcess browser(debianPython(),
        { scriptPath(QStringLiteral("browser_driver.py")), test_support::makeScratchDir(QStringLiteral("chromium")),
            QStringLiteral("https://127.0.0.1:%1/app.html?user=bob&password=%2&expect=%3")
                .arg(s_port)
                .arg(kPassword, QString::fromLatin1(QUrl::toPercentEncoding(text))),
            QStringLiteral("https://127.0.0.1:%1/other-origin.html?target=127.0.0.1:%2").arg(otherPort).arg(s_port) });
    // Alice must not post before the page reports its channel open, or the page could miss the
    // event.
    const QString opened = browser.waitForLine(QStringLiteral("\"open\":true"), 120000);
    ASSERT_FALSE(opened.isNull()) << browser.lines().join('\n').toStdString() << browser.errorOutput().toStdString();
    // The driver puts the page index before the JSON, so parsing starts at the first brace.
    const QJsonObject app = QJsonDocument::fromJson(opened.mid(opened.indexOf('{')).toUtf8()).object();
    EXPECT_EQ(app.value("login").toInt(), 200);
    EXPECT_EQ(app.value("status").toInt(), 200);
    EXPECT_EQ(app.value("userId").toInteger(), s_accounts.bobId);
    const QString bobSession = app.value("userSessionId").toString();
    // The session id is written in hex, so 64 characters stand for 32 bytes.
    EXPECT_EQ(bobSession.size(), 64);

    raw_protocol::LoggedInClient alice(s_port, QStringLiteral("alice"), kAlicePassword);
    // Posts the very text the page was told to expect. Without a stored message the wait below
    // could only time out, so a failure ends the test here.
    ASSERT_NE(postNatively(alice, s_accounts.releaseRoomId, text), 0);
    const QString created = browser.waitForLine(QStringLiteral("\"created\":\"hello browser\""), 60000);
    EXPECT_FALSE(created.isNull()) << browser.lines().join('\n').toStdString();

    // The fragment fixes the values and the order of the first fields. A page whose WebSocket did
    // open prints something else, is never matched and fails the assertion below.
    const QString other = browser.waitForLine(
        QStringLiteral("page 1: {\"webSocketOpened\":false,\"logoutSent\":true,\"closeCode\""), 120000);
    ASSERT_FALSE(other.isNull()) << browser.lines().join('\n').toStdString();
    const QJsonObject refused = QJsonDocument::fromJson(other.mid(other.indexOf('{')).toUtf8()).object();
    // The default of true makes a missing field fail the check instead of passing as false.
    EXPECT_FALSE(refused.value("webSocketOpened").toBool(true));
    // 1006 is the code a browser reports when a connection ended without a close frame, as after a
    // refused handshake.
    EXPECT_EQ(refused.value("closeCode").toInt(), 1006);
    EXPECT_TRUE(refused.value("done").toBool());
    // The browser sent the cookie along with both (same site); the origin check refused them, so
    // the session lives on.
    EXPECT_EQ(curl(s_port, QStringLiteral("GET"), QStringLiteral("/api/v1/status"),
                  { QStringLiteral("Cookie: PelgarUserSessionId=") + bobSession })
                  .status,
        200);
    // The server's own line shows that the origin was the reason, since a socket may stay closed
    // for other causes too.
    EXPECT_TRUE(s_server->waitForOutput(QStringLiteral("WebSocket handshake from another origin refused")));
    // The driver has to end by itself. The destructor would kill one that hangs, and the hang
    // would go unnoticed.
    EXPECT_TRUE(browser.waitForFinished(60000));
}

// The page lists the user's rooms, posts into one through the API and sees its own message come
// back on the events channel.
TEST_F(WebRootEndToEndTest, ABrowserPageListsRoomsPostsAndHearsItsOwnMessage)
{
    ASSERT_TRUE(QFileInfo::exists(QStringLiteral("/usr/bin/chromium"))) << "scripts/install-deps.sh installs chromium";
    const QString text = QStringLiteral("posted by the page");
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(text));
    // The third placeholder occurs twice and both places get the same encoded text, so the page
    // posts exactly what it then waits for.
    LineProcess browser(debianPython(),
        { scriptPath(QStringLiteral("browser_driver.py")), test_support::makeScratchDir(QStringLiteral("chromium")),
            QStringLiteral("https://127.0.0.1:%1/app.html?user=bob&password=%2&expect=%3&post=%3&room=release")
                .arg(s_port)
                .arg(kPassword, encoded) });
    // One line carries the results of the whole run, so waiting for its done mark is enough before
    // the fields are read.
    const QString created = browser.waitForLine(QStringLiteral("\"done\":true"), 120000);
    ASSERT_FALSE(created.isNull()) << browser.lines().join('\n').toStdString() << browser.errorOutput().toStdString();
    const QJsonObject page = QJsonDocument::fromJson(created.mid(created.indexOf('{')).toUtf8()).object();
    // This text comes from the event and the status below from the API's answer, so together they
    // cover both directions of the page's traffic.
    EXPECT_EQ(page.value("created").toString(), text);
    EXPECT_TRUE(page.value("rooms").toArray().contains(QStringLiteral("release")));
    EXPECT_EQ(page.value("posted").toInt(), 200);
    EXPECT_TRUE(browser.waitForFinished(60000));
}

// Alice plants a page with script as an attachment in a room she shares with Bob; Bob's browser,
// logged in, opens it from the server. It must not run there with Bob's session.
TEST_F(WebRootEndToEndTest, AnAttachedPageOpenedInTheBrowserRunsNoScriptOfTheServersOrigin)
{
    ASSERT_TRUE(QFileInfo::exists(QStringLiteral("/usr/bin/chromium"))) << "scripts/install-deps.sh installs chromium";
    QFile planted(scriptPath(QStringLiteral("web/planted.html")));
    ASSERT_TRUE(planted.open(QIODevice::ReadOnly));
    const QByteArray boundary = "planted-boundary";
    // The form is built by hand. Each delimiter is "--" and the boundary, and the closing one ends
    // with another "--". The line break before a delimiter belongs to the delimiter, so the page
    // arrives unchanged. The file part names page.html but declares no content type.
    const QByteArray body = "--" + boundary
        + "\r\nContent-Disposition: form-data; name=\"message\"\r\nContent-Type: application/json\r\n\r\n"
          "{\"content\":\"see this\"}\r\n--"
        + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"page.html\"\r\n\r\n"
        + planted.readAll() + "\r\n--" + boundary + "--\r\n";
    // Basic credentials are split at the first colon, so "alice:sec:ret" still gives the user
    // alice and the password "sec:ret".
    const QString alice = QStringLiteral("Authorization: Basic ")
        + QString::fromLatin1((QStringLiteral("alice:") + kAlicePassword).toUtf8().toBase64());
    // The boundary in the header must equal the one in the body, or the parts cannot be found.
    const HttpAnswer shared = curl(s_port, QStringLiteral("POST"),
        QStringLiteral("/api/v1/share-files?roomId=%1").arg(s_accounts.releaseRoomId),
        { alice, QStringLiteral("Content-Type: multipart/form-data; boundary=") + QString::fromLatin1(boundary) },
        body);
    ASSERT_EQ(shared.status, 200) << shared.body.toStdString();
    // Reading backwards with a limit of 1 gives the message just shared, even when earlier tests
    // have posted into this room.
    const HttpAnswer newest = curl(s_port, QStringLiteral("GET"),
        QStringLiteral("/api/v1/rooms/%1/messages?direction=back&limit=1").arg(s_accounts.releaseRoomId), { alice });
    const QJsonArray messages = newest.json().value(QStringLiteral("messages")).toArray();
    ASSERT_EQ(messages.size(), 1) << newest.body.toStdString();
    // The size check above guarantees a first message; a missing attachment or id would end in 0.
    const qint64 attachmentId = messages.first()
                                    .toObject()
                                    .value(QStringLiteral("attachments"))
                                    .toArray()
                                    .first()
                                    .toObject()
                                    .value(QStringLiteral("attachmentId"))
                                    .toInteger();

    // The order of the addresses matters: the login page leaves the session in the browser, and
    // the attachment is then opened by the same browser with it.
    LineProcess browser(debianPython(),
        { scriptPath(QStringLiteral("browser_driver.py")), test_support::makeScratchDir(QStringLiteral("chromium")),
            QStringLiteral("https://127.0.0.1:%1/login.html?user=bob&password=%2").arg(s_port).arg(kPassword),
            QStringLiteral("https://127.0.0.1:%1/api/v1/attachments/%2/page.html").arg(s_port).arg(attachmentId) });
    // On time-out the line is null and contains nothing, so the assertion below covers a failed
    // login and a missing answer alike.
    const QString loggedIn = browser.waitForLine(QStringLiteral("page 0: {\"done\":true"), 120000);
    ASSERT_TRUE(loggedIn.contains(QStringLiteral("\"login\":200")))
        << browser.lines().join('\n').toStdString() << browser.errorOutput().toStdString();
    // The driver ends after the last page.
    ASSERT_TRUE(browser.waitForFinished(120000)) << browser.lines().join('\n').toStdString();
    // The lines are taken only after the driver has ended, so none can follow. The whole list is
    // compared: a second line from page 1, or a different one, fails the test.
    const QStringList opened = browser.lines().filter(QStringLiteral("page 1: "));
    EXPECT_EQ(opened, QStringList { QStringLiteral("page 1: download refused") })
        << browser.lines().join('\n').toStdString();
}
