// What the members of a room are answered alike (the room's entry in their room lists, its pages
// of messages and comments) is made once and shared until the room changes: after every kind of
// change, a warm server that has shared its answers before answers byte for byte what a server
// started afresh on the same storage answers.
#include "EventLoopWait.h"
#include "RawProtocolSteps.h"
#include "ServerProcess.h"
#include "TestEnvironment.h"
#include "WebApiTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

namespace web_shared_answers_test {

using namespace web_api_test;
using raw_protocol::Items;
using raw_protocol::LoggedInClient;
using raw_protocol::Message;

// Applies a table of changes one by one to a running server and compares what bob is answered
// before the change, after it and after a restart. Changes go in over HTTP through call() and
// post(), or over alice's native connection through ask(). bobsAnswers() takes the snapshots, so
// they cover the same four paths each time. restart() replaces the process, the port, the native
// client and both sessions but keeps the storage, and the restarted server is then the one warmed
// for the next change. The table's order matters, as later entries build on earlier ones.
constexpr quint16 kRenamePublicRoomRequest = 184;
// Each response type here is its request's number plus one; ask() is given both and waits for the
// second.
constexpr quint16 kRenamePublicRoomResponse = 185;
constexpr quint16 kUpdateTextMessageRequest = 200;
constexpr quint16 kUpdateTextMessageResponse = 201;
constexpr quint16 kAddUserToPublicRoomRequest = 225;
constexpr quint16 kAddUserToPublicRoomResponse = 226;
constexpr quint16 kRemoveUserFromPublicRoomRequest = 227;
constexpr quint16 kRemoveUserFromPublicRoomResponse = 228;
constexpr quint16 kClearChatHistoryRequest = 360;
constexpr quint16 kClearChatHistoryResponse = 361;

class WebSharedAnswersEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_storageDir = test_support::makeScratchDir(QStringLiteral("web-shared-answers")) + QStringLiteral("/storage");
        // The accounts are put into the storage before a server runs on it; restart() calls
        // start() alone, so they are made once per test.
        m_accounts = prepareAccounts(m_storageDir);
        start();
    }

    // A server on the storage, alice in natively and through the web, bob through the web.
    void start()
    {
        // Also used after a restart, so everything tied to the old process is replaced here: port,
        // native client and both sessions.
        m_server = std::make_unique<ServerProcess>();
        m_port = startServer(*m_server, m_storageDir);
        ASSERT_NE(m_port, 0) << m_server->output().toStdString();
        m_alice = std::make_unique<LoggedInClient>(m_port, QStringLiteral("alice"), kAlicePassword);
        m_aliceSession = login(m_port, QStringLiteral("alice"), kAlicePassword);
        m_bobSession = login(m_port, QStringLiteral("bob"), kPassword);
        ASSERT_FALSE(m_aliceSession.isEmpty());
        ASSERT_FALSE(m_bobSession.isEmpty());
    }

    void restart()
    {
        // The native client belongs to the old process and goes first; start() makes a new one.
        m_alice.reset();
        // SIGTERM lets the server shut down in order. It must be gone before start() puts another
        // on the same storage.
        m_server->sendSignal(SIGTERM);
        ASSERT_TRUE(m_server->waitForFinished()) << m_server->output().toStdString();
        start();
    }

    HttpAnswer call(
        const QString& session, const QString& method, const QString& path, const QByteArray& body = QByteArray()) const
    {
        return curl(m_port, method, path, { QStringLiteral("Authorization: Bearer ") + session }, body);
    }

    // Posts in alice's name, so what bob is answered afterwards shows a change made by somebody
    // else.
    HttpAnswer post(const QString& path, const QString& content) const
    {
        return call(m_aliceSession, QStringLiteral("POST"), path,
            QJsonDocument(QJsonObject { { "content", content } }).toJson(QJsonDocument::Compact));
    }

    static QString pagePath(qint64 roomId)
    {
        return QStringLiteral("/api/v1/rooms/%1/messages?direction=back&limit=50").arg(roomId);
    }

    // Bob's answers, each its status and body: his rooms, the pages of the rooms he is or was in,
    // and the comments of the first message.
    QList<QByteArray> bobsAnswers() const
    {
        // Needs m_first, which the test sets before its first snapshot; until then the comments
        // path would ask for message 0.
        QList<QByteArray> answers;
        for (const QString& path : { QStringLiteral("/api/v1/rooms"), pagePath(m_accounts.releaseRoomId),
                 pagePath(m_accounts.notesRoomId), QStringLiteral("/api/v1/messages/%1/comments").arg(m_first) }) {
            const HttpAnswer answer = call(m_bobSession, QStringLiteral("GET"), path);
            // The status is part of the entry, so a change in what bob may read shows even if the
            // body stays the same. An entry starts like "200 /api/v1/rooms", with the body on the
            // next line.
            answers.append(QByteArray::number(answer.status) + ' ' + path.toUtf8() + '\n' + answer.body);
        }
        return answers;
    }

    // A native request of alice's, answered with its response.
    void ask(quint16 type, const Items& items, quint16 responseType)
    {
        m_alice->send(type, items);
        // Waiting for the response ensures that the server has handled the request before the next
        // snapshot is taken.
        const std::optional<Message> response = m_alice->expect(responseType);
        ASSERT_TRUE(response.has_value());
        EXPECT_TRUE(raw_protocol::commonErrorText(*response, 1).isEmpty())
            << raw_protocol::commonErrorText(*response, 1).toStdString();
    }

    QString m_storageDir;
    Accounts m_accounts;
    std::unique_ptr<ServerProcess> m_server;
    quint16 m_port = 0;
    std::unique_ptr<LoggedInClient> m_alice;
    QString m_aliceSession;
    QString m_bobSession;
    // The message whose comments are part of each snapshot.
    qint64 m_first = 0;
};

struct Change {
    const char* name;
    // The functions capture the test's locals by reference, so they may run only while the test
    // body does.
    std::function<void()> apply;
};

TEST_F(WebSharedAnswersEndToEndTest, AfterEveryKindOfChangeAWarmServerAnswersAsAFreshOne)
{
    const qint64 release = m_accounts.releaseRoomId;
    const qint64 notes = m_accounts.notesRoomId;
    m_first = postNatively(*m_alice, release, QStringLiteral("first"));
    const qint64 second = postNatively(*m_alice, release, QStringLiteral("second"));
    // Gives the comments path a reply from the start, so the first snapshots already have one to
    // share.
    ASSERT_NE(postNatively(*m_alice, release, QStringLiteral("an early reply"), m_first), 0);
    ASSERT_NE(second, 0);
    // Filled in by "a reply" and used by "a deletion", which therefore has to come later in the
    // list.
    qint64 reply = 0;
    // Order matters: the join comes before the post in the notes room and before the leave, and
    // the clearing is last because it empties the room the other changes work on.
    const QList<Change> changes {
        { "a rename",
            [&] {
                ask(kRenamePublicRoomRequest, m_alice->request().int64(release).string(QStringLiteral("renamed")),
                    kRenamePublicRoomResponse);
            } },
        { "a post",
            [&] { EXPECT_EQ(post(QStringLiteral("/api/v1/rooms/%1/messages").arg(release), "third").status, 200); } },
        { "a reply",
            [&] {
                EXPECT_EQ(post(QStringLiteral("/api/v1/messages/%1/comments").arg(m_first), "a reply").status, 200);
                const QJsonArray comments = call(
                    m_bobSession, QStringLiteral("GET"), QStringLiteral("/api/v1/messages/%1/comments").arg(m_first))
                                                .json()
                                                .value("messages")
                                                .toArray();
                // Takes the last comment as the one just posted, the early reply standing before
                // it. With no comments it stays 0, which the deletion checks for.
                reply = comments.isEmpty() ? 0 : comments.last().toObject().value("messageId").toInteger();
            } },
        { "a read mark",
            [&] {
                // The one change made in bob's own name; the others go through alice.
                EXPECT_EQ(call(m_bobSession, QStringLiteral("POST"),
                              QStringLiteral("/api/v1/messages/%1/read").arg(second), QByteArray())
                              .status,
                    200);
            } },
        { "an edit",
            [&] {
                // The properties' keyed form with the time of the edit alone.
                const QByteArray properties = Items().int16(2).byteArray(Items().int64(1700000000000).bytes()).bytes();
                ask(kUpdateTextMessageRequest,
                    m_alice->request()
                        .int64(second)
                        .int16(0)
                        .int8(1)
                        .string(QStringLiteral("edited"))
                        .byteArray(properties),
                    kUpdateTextMessageResponse);
            } },
        { "a deletion",
            [&] {
                // Without an id from the reply step there is nothing to delete, and the request is
                // not sent.
                ASSERT_NE(reply, 0);
                EXPECT_EQ(
                    call(m_aliceSession, QStringLiteral("DELETE"), QStringLiteral("/api/v1/messages/%1").arg(reply))
                        .status,
                    200);
            } },
        { "a join",
            [&] {
                // Bob's snapshots include the notes room's page before he joins and after he
                // leaves, so both changes of access are compared as well.
                ask(kAddUserToPublicRoomRequest, m_alice->request().int64(m_accounts.bobId).int64(notes),
                    kAddUserToPublicRoomResponse);
            } },
        { "a post in the room joined",
            [&] { EXPECT_EQ(post(QStringLiteral("/api/v1/rooms/%1/messages").arg(notes), "a note").status, 200); } },
        { "a leave",
            [&] {
                ask(kRemoveUserFromPublicRoomRequest, m_alice->request().int64(m_accounts.bobId).int64(notes),
                    kRemoveUserFromPublicRoomResponse);
            } },
        { "a clearing",
            [&] {
                ask(kClearChatHistoryRequest, m_alice->request().int64(release).int64(0).int64(0).int64(0),
                    kClearChatHistoryResponse);
                // Cleared a step at a time after the answer.
                EXPECT_TRUE(runUntil(
                    [&] {
                        return call(m_bobSession, QStringLiteral("GET"), pagePath(release))
                            .json()
                            .value("messages")
                            .toArray()
                            .isEmpty();
                    },
                    60000));
            } },
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // Asked twice: the second time from what the first kept.
        const QList<QByteArray> before = bobsAnswers();
        ASSERT_EQ(bobsAnswers(), before);
        change.apply();
        // Must be taken before restart(), while the process that shared the earlier answers still
        // runs.
        const QList<QByteArray> warm = bobsAnswers();
        // The change shows in them: answers kept from before it would differ.
        EXPECT_NE(warm, before);
        restart();
        // Asked with bob's new session, so the comparison also needs answers that do not depend on
        // which session asks.
        const QList<QByteArray> fresh = bobsAnswers();
        // Equal sizes keep the index below within both lists.
        ASSERT_EQ(warm.size(), fresh.size());
        for (qsizetype i = 0; i < warm.size(); ++i) {
            // Compared path by path, so a failure prints the two differing answers rather than
            // whole snapshots.
            EXPECT_EQ(warm.at(i).toStdString(), fresh.at(i).toStdString());
        }
    }
}

} // namespace web_shared_answers_test
