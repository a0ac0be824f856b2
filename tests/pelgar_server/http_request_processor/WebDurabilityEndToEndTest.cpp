// A server killed while web clients post and listen on the events channel: every post answered
// 200 and every message the channel announced is there, with its text, after the restart on the
// same storage, over several rounds.
#include "Engine.h"
#include "EntityIdToLastModifiedMap.h"
#include "EventLoopWait.h"
#include "ServerProcess.h"
#include "ServerStorage.h"
#include "TestEnvironment.h"
#include "TextMessage.h"
#include "TextMessageEngine.h"
#include "WebApiTestSupport.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>

namespace web_durability_test {

using namespace web_api_test;

// Runs a server process on one storage directory, round after round, and loads it with pipelined
// posts while listener processes print what the events channel sends. Each Poster matches answers
// to its texts by their order, and takeAnnouncements reads the listeners' output; both write to
// one Acknowledged that grows over all rounds. A round ends with SIGKILL, after which the answers
// and lines already delivered are still collected. After the last round the storage is opened
// through an Engine in the test itself and compared with that record, so a loss caused by a later
// restart shows too.
constexpr int kRounds = 3;
// With kPostsInFlight this keeps up to 16 * 4 = 64 posts unanswered at once.
constexpr int kPosters = 16;
constexpr int kListeners = 4;
// Posts each poster keeps on its connection unanswered.
constexpr int kPostsInFlight = 4;
// Answers received before the kill: the server dies at another moment each round.
constexpr int kFirstKill = 150;
// The count starts at zero in each round, so the kills come after at least 150, 270 and 390
// answers.
constexpr int kKillStep = 120;

// What clients were told: posts answered 200, by their text, and messages announced on the
// events channel, with their text by id.
struct Acknowledged {
    // A set is enough because no two posts share a text: round, poster and post number are all
    // part of it, as in "round 1 poster 3 post 0".
    QSet<QString> postedTexts;
    // Several listeners may report the same message; it then stays one entry, as inserting an id
    // again replaces its text.
    QHash<qint64, QString> announcedTexts;
};

// One keep-alive connection that posts into a room, its answers coming in request order.
class Poster {
public:
    Poster(quint16 port, qint64 roomId, const QString& sessionHex, const QString& name)
        : m_connection(port)
        , m_roomId(roomId)
        , m_sessionHex(sessionHex.toLatin1())
        , m_name(name)
    {
    }

    bool waitForEncrypted() { return m_connection.waitForEncrypted(); }
    bool waitForClosed() { return m_connection.waitForClosed(); }

    // Writes the request without waiting for earlier answers. The number in the text is the count
    // of posts sent before it, so the first is "post 0".
    void post()
    {
        const QString text = QStringLiteral("%1 post %2").arg(m_name).arg(m_sentTexts.size());
        const QByteArray body = QJsonDocument(QJsonObject { { "content", text } }).toJson(QJsonDocument::Compact);
        m_connection.write("POST /api/v1/rooms/" + QByteArray::number(m_roomId)
            + "/messages HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + m_sessionHex
            + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
            + body);
        // The position in this list is the request's place on the connection, which takeAnswers
        // relies on to find the text of an answer.
        m_sentTexts.append(text);
    }

    // The answers complete by now; the posts they answered go to `acknowledged`.
    int takeAnswers(Acknowledged& acknowledged)
    {
        const QByteArray received = m_connection.received();
        // received() still holds the bytes seen in earlier calls, so just those past m_seen are
        // added; otherwise old answers would be counted again.
        m_unparsed += received.mid(m_seen);
        m_seen = received.size();
        int count = 0;
        // Stops when no complete answer is left; the start of a partly received one waits in
        // m_unparsed for the next call.
        while (const std::optional<HttpAnswer> answer = HttpAnswer::takeFrom(m_unparsed)) {
            EXPECT_EQ(answer->status, 200) << answer->body.toStdString();
            if (answer->status == 200) {
                acknowledged.postedTexts.insert(m_sentTexts.at(m_answered));
            }
            // Moves on after a failed answer too, or each later answer would be credited to the
            // text before its own.
            ++m_answered;
            ++count;
        }
        return count;
    }

private:
    RawHttpsConnection m_connection;
    qint64 m_roomId;
    QByteArray m_sessionHex;
    QString m_name;
    QStringList m_sentTexts;
    QByteArray m_unparsed;
    qsizetype m_seen = 0;
    int m_answered = 0;
};

// The messages the events client printed as created.
void takeAnnouncements(const LineProcess& listener, Acknowledged& acknowledged)
{
    // Lines without an event object, or with another type of event, are passed over; one event may
    // carry several messages.
    for (const QString& line : listener.lines()) {
        const QJsonObject event = jsonLine(line).value("event").toObject();
        if (event.value("type").toString() != QLatin1String("TextMessagesCreated")) {
            continue;
        }
        for (const QJsonValue& message : event.value("data").toObject().value("messages").toArray()) {
            const QJsonObject form = message.toObject();
            acknowledged.announcedTexts.insert(form.value("messageId").toInteger(), form.value("text").toString());
        }
    }
}

TEST(WebDurabilityEndToEndTest, EverythingAnsweredOrAnnouncedBeforeAKillIsThereAfterTheRestart)
{
    // Made once, outside the loop, so each round starts on what the previous kill left behind.
    const QString storageDir = test_support::makeScratchDir(QStringLiteral("web-durability")) + "/storage";
    const Accounts accounts = prepareAccounts(storageDir);
    Acknowledged acknowledged;

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        ServerProcess server;
        const quint16 port = startServer(server, storageDir);
        ASSERT_NE(port, 0) << server.output().toStdString();
        const QStringList sessions { login(port, QStringLiteral("alice"), kAlicePassword),
            login(port, QStringLiteral("bob"), kPassword) };
        // A failed login shows as an empty session, which would make the requests below
        // meaningless.
        ASSERT_FALSE(sessions.contains(QString()));

        std::vector<std::unique_ptr<LineProcess>> listeners;
        for (int i = 0; i < kListeners; ++i) {
            listeners.push_back(startEventsClient(port, QStringLiteral("PelgarUserSessionId=") + sessions.at(i % 2)));
        }
        // All listeners must be open before the first post, or early messages could be announced
        // with nobody listening.
        for (const std::unique_ptr<LineProcess>& listener : listeners) {
            ASSERT_FALSE(listener->waitForLine(QStringLiteral("\"open\"")).isNull())
                << listener->errorOutput().toStdString();
        }

        std::vector<std::unique_ptr<Poster>> posters;
        for (int i = 0; i < kPosters; ++i) {
            posters.push_back(std::make_unique<Poster>(port, accounts.releaseRoomId, sessions.at(i % 2),
                QStringLiteral("round %1 poster %2").arg(round).arg(i)));
        }
        for (const std::unique_ptr<Poster>& poster : posters) {
            ASSERT_TRUE(poster->waitForEncrypted());
            for (int i = 0; i < kPostsInFlight; ++i) {
                poster->post();
            }
        }
        // Every answer makes room for the next post, so that the server is always mid-way through
        // some when it dies.
        int answered = 0;
        ASSERT_TRUE(runUntil(
            [&] {
                for (const std::unique_ptr<Poster>& poster : posters) {
                    const int fresh = poster->takeAnswers(acknowledged);
                    answered += fresh;
                    // Sends as many posts as were just answered, which brings the connection back
                    // to four in flight.
                    for (int i = 0; i < fresh; ++i) {
                        poster->post();
                    }
                }
                // Checked after a pass over all posters, so the count may go somewhat past the
                // limit.
                return answered >= kFirstKill + round * kKillStep;
            },
            120000));
        // SIGKILL cannot be caught, so the server gets no chance to write anything on its way out.
        server.sendSignal(SIGKILL);
        ASSERT_TRUE(server.waitForFinished());

        for (const std::unique_ptr<Poster>& poster : posters) {
            EXPECT_TRUE(poster->waitForClosed());
            // Answers that arrived between the last pass and the kill were promises to the client
            // as well, so they count.
            poster->takeAnswers(acknowledged);
        }
        for (const std::unique_ptr<LineProcess>& listener : listeners) {
            listener->closeInput();
            // The listener's output is complete once it has exited; reading earlier could miss its
            // last lines.
            EXPECT_TRUE(listener->waitForFinished());
            takeAnnouncements(*listener, acknowledged);
        }
    }

    // With nothing acknowledged the loops below would find no loss and the test would pass without
    // proving anything.
    ASSERT_FALSE(acknowledged.postedTexts.isEmpty());
    ASSERT_FALSE(acknowledged.announcedTexts.isEmpty());
    prepareServerStorage(storageDir, [&](Engine& engine) {
        TextMessageEngine* messages = engine.textMessageEngine();
        QSet<QString> storedTexts;
        for (const qint64 id : messages->textMessageIdToLastModifiedByRoomId(accounts.releaseRoomId).keys()) {
            storedTexts.insert(messages->textMessageByTextMessageId(id).text());
        }
        QStringList lostPosts;
        // Looked up by text, since the ids in the answers to the posts were not kept.
        for (const QString& text : std::as_const(acknowledged.postedTexts)) {
            if (!storedTexts.contains(text)) {
                lostPosts.append(text);
            }
        }
        EXPECT_TRUE(lostPosts.isEmpty()) << lostPosts.size() << " of " << acknowledged.postedTexts.size()
                                         << " answered posts lost, e.g. " << lostPosts.value(0).toStdString();
        QList<qint64> lostAnnouncements;
        for (auto it = acknowledged.announcedTexts.cbegin(); it != acknowledged.announcedTexts.cend(); ++it) {
            // Compared by id and text together, so an id that now belongs to a different message
            // counts as lost.
            if (messages->textMessageByTextMessageId(it.key()).text() != it.value()) {
                lostAnnouncements.append(it.key());
            }
        }
        EXPECT_TRUE(lostAnnouncements.isEmpty())
            << lostAnnouncements.size() << " of " << acknowledged.announcedTexts.size()
            << " announced messages lost or another's, e.g. id " << lostAnnouncements.value(0);
    });
}

} // namespace web_durability_test
