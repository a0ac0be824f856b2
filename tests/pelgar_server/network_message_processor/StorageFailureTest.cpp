// Requests handled while the database cannot grow: those that need space are answered with the
// storage's failure and acknowledge nothing, all others as usual, and writing works again once
// there is space.
#include "HandlerTestFixture.h"

#include "CreateTextMessageRequest.h"
#include "CreateTextMessageResponse.h"
#include "FlatSet.h"
#include "HandshakeRequest.h"
#include "HandshakeResponse.h"
#include "HostPort.h"
#include "LoginRequest.h"
#include "LoginResponse.h"
#include "PingRequest.h"
#include "PingResponse.h"
#include "TextMessage.h"
#include "TextMessageEngine.h"
#include "UserSessionPool.h"
#include "UsersByUserIdsRequest.h"
#include "UsersByUserIdsResponse.h"
#include "storage_impl/DaoContext.h"

#include <memory>

namespace storage_failure_test {

using namespace client_server_protocol;

constexpr qint64 kAuthor = 2;
constexpr qint64 kRoom = 10;
const QString kFullText = QStringLiteral("database or disk is full");

class FullDatabaseTest : public handler_test::HandlerTest {
protected:
    void SetUp() override
    {
        HandlerTest::SetUp();
        addUser(kAuthor);
        addRoom(kRoom, { kAuthor });
        // The server's identity exists before the disk fills, as the application makes it at start.
        m_engine->serverPropertyEngine()->serverId();
        endTurn();
    }

    // No page more than the file has now, on the server's own connection: whatever needs one
    // fails as on a full disk.
    void fillUp() { m_sqliteStorage->daoContext()->execute(QStringLiteral("PRAGMA max_page_count = 1")); }
    void freeSpace() { m_sqliteStorage->daoContext()->execute(QStringLiteral("PRAGMA max_page_count = 1073741823")); }

    qint64 messageCount() { return m_engine->textMessageEngine()->textMessageCount(); }
};

// Larger than a page, so that storing it needs pages of its own.
const QString kBulky(6000, QLatin1Char('x'));

std::shared_ptr<Request> post(const QString& text)
{
    return std::make_shared<CreateTextMessageRequest>(
        7, kRoom, 0, TextMessageType::Regular, TextMarkupType::TextPlain, text, QByteArray());
}

std::shared_ptr<Request> mobileLogin(const QString& deviceToken)
{
    return std::make_shared<LoginRequest>(
        8, QStringLiteral("user2"), QStringLiteral("hash"), ClientType::Android, deviceToken, false);
}

TEST_F(FullDatabaseTest, WritesAreAnsweredWithTheFailureAndEverythingElseAsUsual)
{
    fillUp();
    const qint64 messagesBefore = messageCount();
    struct Case {
        const char* name;
        std::shared_ptr<Request> request;
        NetworkMessageType::Value answerType;
        // Empty for NoError.
        QString errorText;
    };
    const QList<Case> cases {
        { "post", post(kBulky), CreateTextMessageResponse::kType, kFullText },
        { "mobile login stores its session", mobileLogin(kBulky), LoginResponse::kType, kFullText },
        { "handshake",
            std::make_shared<HandshakeRequest>(1, 21, HostPort(QStringLiteral("server"), 1), FlatSet<qint16>()),
            HandshakeResponse::kType, QString() },
        { "ping", std::make_shared<PingRequest>(2, 5, 0), PingResponse::kType, QString() },
        { "desktop login",
            std::make_shared<LoginRequest>(
                3, QStringLiteral("user2"), QStringLiteral("hash"), ClientType::Windows, QString(), false),
            LoginResponse::kType, QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<NetworkMessage> answer = send(*c.request, kAuthor);
        ASSERT_NE(answer, nullptr);
        ASSERT_TRUE(answer->type() == c.answerType) << answer->toString().toStdString();
        const ResponseError& error = static_cast<const Response&>(*answer).error();
        EXPECT_EQ(error.errorText(), c.errorText);
        EXPECT_EQ(
            error.errorCode(), c.errorText.isEmpty() ? ResponseErrorCode::NoError : ResponseErrorCode::CommonError);
        endTurn();
    }
    // A read, whose response carries no error item.
    const UsersByUserIdsResponse users
        = answer<UsersByUserIdsResponse>(UsersByUserIdsRequest(4, FlatSet<qint64>({ kAuthor })), kAuthor);
    EXPECT_EQ(users.users().size(), 1);

    // Nothing of the refused requests is left: no message, no mobile session.
    EXPECT_EQ(messageCount(), messagesBefore);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (UserSession* session : m_server->userSessionPool()->userSessionsByUserId(kAuthor)) {
        EXPECT_FALSE(session->clientType() == ClientType::Android);
    }

    freeSpace();
    const CreateTextMessageResponse created = answer<CreateTextMessageResponse>(*post(kBulky), kAuthor);
    EXPECT_EQ(created.error().errorCode(), ResponseErrorCode::NoError);
    endTurn();
    EXPECT_EQ(messageCount(), messagesBefore + 1);
    EXPECT_EQ(m_engine->textMessageEngine()->textMessageByTextMessageId(created.createdTextMessageId()).text(), kBulky);
}

} // namespace storage_failure_test
