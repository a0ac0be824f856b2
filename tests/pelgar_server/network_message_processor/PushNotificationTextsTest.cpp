#include "PushNotificationTexts.h"

#include "ClientType.h"
#include "Engine.h"
#include "ServerPropertyEngine.h"
#include "TestEnvironment.h"
#include "TestPrinters.h"
#include "TextMessage.h"
#include "User.h"
#include "UserEngine.h"
#include "engine_impl/EngineImpl.h"
#include "storage_impl/StorageImpl.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Users 12 "lynx" (nickname "Big Cat") and 3 "fox"; user 99 does not exist.
class PushTextsEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString databasePath
            = test_support::makeScratchDir(QStringLiteral("pushtexts")) + QStringLiteral("/pelgar.db");
        m_engine = std::make_unique<engine_impl::EngineImpl>(new StorageImpl(databasePath, nullptr), nullptr);
        UserProperties nicknamed;
        nicknamed = UserProperties(QString(), QString(), QString(), QString(), QStringLiteral("Big Cat"), QDate(),
            QString(), QString(), QString(), {}, {}, {}, {}, GlobalPermissions(), false, false);
        m_engine->userEngine()->createUser(
            User(12, QStringLiteral("lynx"), QStringLiteral("hash"), UserStatus::Active, false, nicknamed, 1, 1));
        m_engine->userEngine()->createUser(
            User(3, QStringLiteral("fox"), QStringLiteral("hash"), UserStatus::Active, false, UserProperties(), 1, 1));
    }

    Engine* engine() const { return m_engine.get(); }

    static TextMessage message(qint64 authorUserId, const TextMarkupType& markup, const QString& text)
    {
        return TextMessage(
            40, authorUserId, 7, 0, TextMessageType::Regular, markup, text, TextMessageProperties(), 1000, 1000);
    }

    TextMessagePushNotification textMessageNotification(const TextMessage& textMessage) const
    {
        return makeTextMessagePushNotification(
            ClientType::iOS, engine(), QStringLiteral("device-token"), textMessage, 3, true, QByteArray("key"));
    }

private:
    std::unique_ptr<engine_impl::EngineImpl> m_engine;
};

struct BodyCase {
    const char* name;
    TextMarkupType::Value markup;
    QString text;
    QString body;
};

void PrintTo(const BodyCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

class PushNotificationBodyTest : public PushTextsEngineTest, public ::testing::WithParamInterface<BodyCase> { };

TEST_P(PushNotificationBodyTest, ReducesCutsAndResolvesMentions)
{
    EXPECT_EQ(textMessageNotification(message(12, GetParam().markup, GetParam().text)).body, GetParam().body);
}

const QString kA256 = QString(QLatin1Char('a')).repeated(256);
const QString kA255 = QString(QLatin1Char('a')).repeated(255);
const QString kA248 = QString(QLatin1Char('a')).repeated(248);
const QString kA240 = QString(QLatin1Char('a')).repeated(240);
const QString kEmoji = QStringLiteral("\U0001F600");

INSTANTIATE_TEST_SUITE_P(Cases, PushNotificationBodyTest,
    ::testing::Values(BodyCase { "PlainUnchanged", TextMarkupType::TextPlain, "<b>x</b> &amp;", "<b>x</b> &amp;" },
        BodyCase { "CodeUnchanged", TextMarkupType::TextCode, "<b>x</b> &amp;", "<b>x</b> &amp;" },
        BodyCase { "LatexUnchanged", TextMarkupType::TextLatex, "\\frac{a}{b} &amp;", "\\frac{a}{b} &amp;" },
        BodyCase { "Html", TextMarkupType::TextHtml, "<p>Hi &amp; bye</p>", "Hi & bye" },
        // Nothing is trimmed: the line break after the paragraph stays.
        BodyCase { "Markdown", TextMarkupType::TextMarkdown, "**Hi**", "Hi\n" },
        BodyCase { "MarkdownEntity", TextMarkupType::TextMarkdown, "Fish &amp; *chips*", "Fish & chips\n" },
        BodyCase { "MarkdownList", TextMarkupType::TextMarkdown, "- one\n- two", "\none\ntwo\n\n" },
        BodyCase { "HtmlReducedToNothingIsSentAsWritten", TextMarkupType::TextHtml, "<p></p>", "<p></p>" },
        BodyCase { "MarkdownOfBlanksIsSentAsWritten", TextMarkupType::TextMarkdown, "   ", "   " },
        BodyCase { "EmptyStaysEmpty", TextMarkupType::TextMarkdown, "", "" },
        BodyCase { "CutAt256", TextMarkupType::TextPlain, kA256 + QString(44, QLatin1Char('b')), kA256 },
        BodyCase { "ExactlyTheLimit", TextMarkupType::TextPlain, kA256, kA256 },
        BodyCase { "CutNeverSplitsASurrogatePair", TextMarkupType::TextPlain, kA255 + kEmoji + "b", kA255 },
        BodyCase { "PairBeforeTheCutStays", TextMarkupType::TextPlain, kA255.left(254) + kEmoji + "bc",
            kA255.left(254) + kEmoji },
        BodyCase { "CutAfterReduction", TextMarkupType::TextHtml, "<b>" + kA256 + "</b>tail", kA256 },
        // Mentions name the user name (not the display name) and are resolved after the cut.
        BodyCase { "Mention", TextMarkupType::TextPlain, "Hi @user#12 and @@user#3", "Hi @lynx and @user#3" },
        BodyCase { "MentionInMarkdown", TextMarkupType::TextMarkdown, "Hi @user#12", "Hi @lynx\n" },
        BodyCase { "MentionOfUnknownUser", TextMarkupType::TextPlain, "@user#99", "@unknown99" },
        BodyCase { "MentionBeforeTheCutIsResolved", TextMarkupType::TextPlain,
            kA240 + "@user#3" + QString(20, QLatin1Char('b')), kA240 + "@fox" + QString(9, QLatin1Char('b')) },
        // A cut inside the id would name user 12 instead of user 1234: the mention goes.
        BodyCase { "CutNeverShortensAMentionedId", TextMarkupType::TextPlain, kA248 + "@user#1234", kA248 },
        BodyCase { "CutRightAfterTheMark", TextMarkupType::TextPlain, kA248 + "xx@user#12", kA248 + "xx@user#" }),
    [](const ::testing::TestParamInfo<BodyCase>& testCase) { return std::string(testCase.param.name); });

TEST_F(PushTextsEngineTest, TextMessageRecordCarriesTheSessionAndMessageFields)
{
    const TextMessagePushNotification notification
        = textMessageNotification(message(12, TextMarkupType::TextPlain, QStringLiteral("hello")));
    EXPECT_EQ(notification.clientType, ClientType::iOS);
    EXPECT_EQ(notification.title, QStringLiteral("Big Cat"));
    EXPECT_EQ(notification.body, QStringLiteral("hello"));
    EXPECT_EQ(notification.deviceToken, QStringLiteral("device-token"));
    EXPECT_EQ(notification.badge, 0);
    EXPECT_FALSE(notification.serverId.isEmpty());
    EXPECT_EQ(notification.serverId, engine()->serverPropertyEngine()->serverId());
    EXPECT_EQ(notification.userId, 3);
    EXPECT_EQ(notification.roomId, 7);
    EXPECT_EQ(notification.textMessageId, 40);
    EXPECT_TRUE(notification.isClientSignedByProductionCertificate);
    EXPECT_EQ(notification.encryptionKey, QByteArray("key"));
}

TEST_F(PushTextsEngineTest, ADeletedAuthorIsAnUnknownUser)
{
    EXPECT_EQ(textMessageNotification(message(99, TextMarkupType::TextPlain, QStringLiteral("x"))).title,
        QStringLiteral("Unknown User"));
    EXPECT_EQ(textMessageNotification(message(3, TextMarkupType::TextPlain, QStringLiteral("x"))).title,
        QStringLiteral("fox"));
}

TEST_F(PushTextsEngineTest, NudgeNamesTheNudgingUserAndKeepsTheGivenServerId)
{
    const NudgePushNotification nudge = makeNudgePushNotification(
        ClientType::Android, engine(), QStringLiteral("token"), QByteArray("server"), 12, 7, false, QByteArray());
    EXPECT_EQ(nudge.clientType, ClientType::Android);
    EXPECT_EQ(nudge.title, QStringLiteral("Big Cat"));
    EXPECT_EQ(nudge.body, QStringLiteral("Big Cat is calling you"));
    EXPECT_EQ(nudge.deviceToken, QStringLiteral("token"));
    EXPECT_EQ(nudge.serverId, QByteArray("server"));
    EXPECT_EQ(nudge.userId, 12);
    EXPECT_EQ(nudge.roomId, 7);
    EXPECT_FALSE(nudge.isClientSignedByProductionCertificate);
    EXPECT_TRUE(nudge.encryptionKey.isEmpty());

    const NudgePushNotification fromDeleted = makeNudgePushNotification(
        ClientType::iOS, engine(), QStringLiteral("token"), QByteArray("server"), 99, 7, false, QByteArray());
    EXPECT_EQ(fromDeleted.title, QStringLiteral("Unknown User"));
    EXPECT_EQ(fromDeleted.body, QStringLiteral("Unknown User is calling you"));
}

TEST_F(PushTextsEngineTest, CallNamesTheCallerOrNobody)
{
    const QByteArray callId = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    const CallPushNotification call = makeCallPushNotification(
        ClientType::iOS, engine(), QStringLiteral("voip-token"), callId, 7, 12, 3, true, QByteArray("key"));
    EXPECT_EQ(call.clientType, ClientType::iOS);
    EXPECT_EQ(call.callId, callId);
    EXPECT_EQ(call.serverId, engine()->serverPropertyEngine()->serverId());
    EXPECT_EQ(call.deviceToken, QStringLiteral("voip-token"));
    EXPECT_EQ(call.callerUserName, QStringLiteral("Big Cat"));
    EXPECT_EQ(call.callerUserId, 12);
    EXPECT_EQ(call.calleeUserId, 3);
    EXPECT_EQ(call.roomId, 7);
    EXPECT_TRUE(call.isClientSignedByProductionCertificate);
    EXPECT_EQ(call.encryptionKey, QByteArray("key"));

    const CallPushNotification fromDeleted = makeCallPushNotification(
        ClientType::Android, engine(), QStringLiteral("token"), callId, 7, 99, 3, false, QByteArray());
    EXPECT_TRUE(fromDeleted.callerUserName.isEmpty());
}

} // namespace
