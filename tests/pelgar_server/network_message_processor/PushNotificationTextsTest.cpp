/*
 * Checks the texts and fields of push notifications built by makeTextMessagePushNotification,
 * makeNudgePushNotification and makeCallPushNotification against a real engine on a scratch
 * database. The fixture creates two users, and the tests pass user ids that the builders turn into
 * names through that engine. Body cases go through one parameterised test: markup is reduced to
 * plain text, the result is cut to at most 256 UTF-16 units, and mentions are resolved last. The
 * remaining tests compare whole records, including what happens when the author, nudging user or
 * caller does not exist.
 */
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
    // Runs before each test, so each parameter case gets its own engine and its own two users, and
    // no case can see changes made by another.
    void SetUp() override
    {
        const QString databasePath
            = test_support::makeScratchDir(QStringLiteral("pushtexts")) + QStringLiteral("/pelgar.db");
        // The fixture keeps no pointer to the storage, so from here on the tests reach it only
        // through the engine.
        m_engine = std::make_unique<engine_impl::EngineImpl>(new StorageImpl(databasePath, nullptr), nullptr);
        UserProperties nicknamed;
        // Only the nickname is filled in. With user name and nickname different, a test can tell
        // which one a text used: titles show "Big Cat", mentions show "@lynx".
        nicknamed = UserProperties(QString(), QString(), QString(), QString(), QStringLiteral("Big Cat"), QDate(),
            QString(), QString(), QString(), {}, {}, {}, {}, GlobalPermissions(), false, false);
        m_engine->userEngine()->createUser(
            User(12, QStringLiteral("lynx"), QStringLiteral("hash"), UserStatus::Active, false, nicknamed, 1, 1));
        // Default properties leave this user without a nickname, so the title for a message by
        // user 3 has to fall back to the user name "fox".
        m_engine->userEngine()->createUser(
            User(3, QStringLiteral("fox"), QStringLiteral("hash"), UserStatus::Active, false, UserProperties(), 1, 1));
    }

    // The pointer is borrowed from m_engine and must not be kept beyond the test.
    Engine* engine() const { return m_engine.get(); }

    // Only author, markup and text vary between tests. The fixed 40 and 7 come back as
    // textMessageId and roomId in the record test, so changing them here means changing the
    // expectations there.
    static TextMessage message(qint64 authorUserId, const TextMarkupType& markup, const QString& text)
    {
        return TextMessage(
            40, authorUserId, 7, 0, TextMessageType::Regular, markup, text, TextMessageProperties(), 1000, 1000);
    }

    // The text message tests all build their notification here, so a change to the builder's
    // signature needs only this one edit.
    TextMessagePushNotification textMessageNotification(const TextMessage& textMessage) const
    {
        return makeTextMessagePushNotification(engine(), textMessage);
    }

private:
    std::unique_ptr<engine_impl::EngineImpl> m_engine;
};

// One row of a body table: text in the given markup goes in, and body must come out exactly, line
// breaks included. The name becomes part of the GoogleTest test name, so it must be unique within
// its suite and hold only letters, digits and underscores.
struct BodyCase {
    const char* name;
    TextMarkupType::Value markup;
    QString text;
    QString body;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as BodyCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const BodyCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

// WithParamInterface is added beside the plain fixture because that fixture also serves the TEST_F
// tests, which take no parameter.
class PushNotificationBodyTest : public PushTextsEngineTest, public ::testing::WithParamInterface<BodyCase> { };

// Runs for each row of both instantiations below, the edge cases and the ordinary Markdown. The
// author is user 12 throughout, which has no bearing on the comparison because only the body is
// checked.
TEST_P(PushNotificationBodyTest, ReducesCutsAndResolvesMentions)
{
    EXPECT_EQ(textMessageNotification(message(12, GetParam().markup, GetParam().text)).body, GetParam().body);
}

// Exactly the limit: this text passes whole, and with 44 more characters (300 in all) it is what
// remains after the cut.
const QString kA256 = QString(QLatin1Char('a')).repeated(256);
// One short of the limit. Followed by an emoji, the first surrogate is unit 256 and the second
// unit 257, so a plain cut would leave half a character. The expected body drops the emoji whole
// and stays at 255. With 254 letters in front, the pair fills units 255 and 256 and stays.
const QString kA255 = QString(QLatin1Char('a')).repeated(255);
// With "@user#1234" appended the text has 258 units, and a plain cut at 256 would end in
// "@user#12", a different and existing user. With "xx@user#12" appended, the cut falls right after
// the "#": 248 + 2 + 6 = 256. No digit is left, so nothing is resolved and the mark stays as text.
const QString kA248 = QString(QLatin1Char('a')).repeated(248);
// Shows that the cut counts the mention as written. 240 letters, 7 units of "@user#3" and 20 times
// "b" make 267, so the cut keeps 9 of the "b". Replacing the mention by "@fox" then gives 253
// units, and the freed space is not refilled.
const QString kA240 = QString(QLatin1Char('a')).repeated(240);
// Lies outside the Basic Multilingual Plane, so it takes two units in a QString.
const QString kEmoji = QStringLiteral("\U0001F600");
// One reference definition with a long destination, used as often as a message's 65,536
// characters allow.
const QString kLinkReferenceFlood
    = "[a]: /" + QString(32768, QLatin1Char('u')) + "\n\n" + QString("[a]").repeated(10920);

// The flood text has 6 + 32768 + 2 + 10920 * 3 = 65536 characters. Rendered, each of the 10920
// links would repeat the 32768 letter destination, about 358 million characters of HTML. The
// expected body is therefore the start of the raw Markdown. The cases reduced to nothing fall back
// to the raw text too, so a message with text does not arrive with an empty body.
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
        BodyCase { "CutRightAfterTheMark", TextMarkupType::TextPlain, kA248 + "xx@user#12", kA248 + "xx@user#" },
        // Its HTML would grow with the square of the text: it is not rendered, as Markdown
        // that md4c cannot render.
        BodyCase { "MarkdownPastTheRenderingBoundIsSentAsWritten", TextMarkupType::TextMarkdown, kLinkReferenceFlood,
            kLinkReferenceFlood.left(256) }),
    [](const ::testing::TestParamInfo<BodyCase>& testCase) { return std::string(testCase.param.name); });

// Everyday posts keep the bodies they had before the rendering was bounded.
INSTANTIATE_TEST_SUITE_P(OrdinaryMarkdown, PushNotificationBodyTest,
    ::testing::Values(BodyCase { "Emphasis", TextMarkupType::TextMarkdown,
                          "Some *emphasis*, **strong** and ***both***, _under_ and __bars__.",
                          "Some emphasis, strong and both, under and bars.\n" },
        BodyCase { "StrikeThrough", TextMarkupType::TextMarkdown, "~~old plan~~ new plan", "old plan new plan\n" },
        BodyCase { "InlineLink", TextMarkupType::TextMarkdown,
            "See [the docs](https://example.com/docs \"Docs\") and [here](/x?a=1&b=2).", "See the docs and here.\n" },
        BodyCase { "ReferenceLink", TextMarkupType::TextMarkdown,
            "Read [the guide][g] twice.\n\n[g]: https://example.com/guide \"Guide\"", "Read the guide twice.\n" },
        BodyCase { "Autolinks", TextMarkupType::TextMarkdown,
            "Go to www.example.com, <https://example.org/a_b> or write to team@example.com.",
            "Go to www.example.com, https://example.org/a_b or write to team@example.com.\n" },
        BodyCase { "Image", TextMarkupType::TextMarkdown, "Look: ![a *cat*](cat.png \"Cat\") here", "Look:  here\n" },
        BodyCase { "NestedLists", TextMarkupType::TextMarkdown,
            "Plan:\n\n1. First\n2. Second\n   - sub *a*\n   - sub b\n3. Third",
            "Plan:\n\nFirst\nSecond\nsub a\nsub b\n\n\nThird\n\n" },
        BodyCase { "TaskList", TextMarkupType::TextMarkdown, "- [x] done\n- [ ] open item", "\ndone\nopen item\n\n" },
        BodyCase { "CodeSpanAndFence", TextMarkupType::TextMarkdown,
            "Run `make -j3` then:\n\n```bash\necho \"<done>\" && exit 0\n```\n\nfinished",
            "Run make -j3 then:\necho \"<done>\" && exit 0\n\nfinished\n" },
        BodyCase { "Quote", TextMarkupType::TextMarkdown, "> quoted **line**\n> second\n\nreply",
            "\nquoted line\nsecond\n\nreply\n" },
        BodyCase {
            "Headings", TextMarkupType::TextMarkdown, "# Title\n\n## Sub & more\n\ntext", "Title\nSub & more\ntext\n" },
        BodyCase { "Table", TextMarkupType::TextMarkdown, "| Name | Qty |\n|:-----|----:|\n| a & b | 1 |\n| `c` | 2 |",
            "\n\n\nName\nQty\n\n\n\n\na & b\n1\n\n\nc\n2\n\n\n\n" },
        BodyCase { "Entities", TextMarkupType::TextMarkdown,
            "5 &lt; 6 &amp;&amp; &copy; 2024 &#169; &#x263A; &nbsp;x &bogus; AT&T",
            "5 < 6 && \u00A9 2024 \u00A9 \u263A \u00A0x &bogus; AT&T\n" },
        BodyCase { "InlineHtml", TextMarkupType::TextMarkdown,
            "Hello <b>bold</b> and <span class=\"x\">span</span> <!-- note -->!", "Hello bold and span !\n" },
        BodyCase { "Escapes", TextMarkupType::TextMarkdown, "\\*not emphasis\\* and \\# not heading, 2 \\< 3",
            "*not emphasis* and # not heading, 2 < 3\n" },
        BodyCase { "HardBreaks", TextMarkupType::TextMarkdown, "line one  \nline two\\\nline three\nsoft",
            "line one\nline two\nline three\nsoft\n" },
        BodyCase { "Mentions", TextMarkupType::TextMarkdown,
            "Hi @user#12, please ask @user#3 and @@user#12 (@user#99).",
            "Hi @lynx, please ask @fox and @user#12 (@unknown99).\n" },
        BodyCase { "MentionInEmphasis", TextMarkupType::TextMarkdown, "**@user#12** and [@user#3](https://x)",
            "@lynx and @fox\n" },
        BodyCase { "NonAscii", TextMarkupType::TextMarkdown, "Привет, *мир*! 世界 \U0001F600 **ünïcödé**",
            "Привет, мир! 世界 \U0001F600 ünïcödé\n" },
        BodyCase { "Rule", TextMarkupType::TextMarkdown, "above\n\n---\n\nbelow\n***\nend", "above\n\nbelow\n\nend\n" },
        BodyCase { "LongParagraph", TextMarkupType::TextMarkdown,
            QString("Lorem ipsum *dolor* sit amet, ").repeated(20),
            QString("Lorem ipsum dolor sit amet, ").repeated(10).left(256) },
        BodyCase { "LongListCut", TextMarkupType::TextMarkdown, QString("- item with **bold** text\n").repeated(20),
            QString("\n" + QString("item with bold text\n").repeated(13)).left(256) },
        BodyCase { "CutNearMention", TextMarkupType::TextMarkdown, QString(250, QLatin1Char('a')) + " @user#1234 tail",
            QString(250, QLatin1Char('a')) + " @user" },
        BodyCase { "CutInsideEmoji", TextMarkupType::TextMarkdown,
            QString("*x* ") + QString(251, QLatin1Char('b')) + "\U0001F600\U0001F600 end",
            "x " + QString(251, QLatin1Char('b')) + "\U0001F600" },
        BodyCase { "HtmlBlock", TextMarkupType::TextMarkdown, "<div>\n*not markdown*\n</div>\n\n*markdown*",
            "\n*not markdown*\n\nmarkdown\n" },
        BodyCase { "UnclosedTagInText", TextMarkupType::TextMarkdown, "a <b and *c*", "a <b and c\n" }),
    [](const ::testing::TestParamInfo<BodyCase>& testCase) { return std::string(testCase.param.name); });

// The recipient's part (client type, device token, user, certificate flag, key) comes from each
// session when the message is pushed.
TEST_F(PushTextsEngineTest, TextMessageRecordCarriesTheMessageFieldsAndNoRecipient)
{
    // The builder receives only the engine and the message, so whatever the record says about a
    // recipient can only be a default.
    const TextMessagePushNotification notification
        = textMessageNotification(message(12, TextMarkupType::TextPlain, QStringLiteral("hello")));
    // The title uses the display name, unlike mentions in the body, which use the user name.
    EXPECT_EQ(notification.title, QStringLiteral("Big Cat"));
    EXPECT_EQ(notification.body, QStringLiteral("hello"));
    EXPECT_EQ(notification.badge, 0);
    // Checked on its own because the comparison after it would also hold if both ids were empty.
    EXPECT_FALSE(notification.serverId.isEmpty());
    EXPECT_EQ(notification.serverId, engine()->serverPropertyEngine()->serverId());
    EXPECT_EQ(notification.roomId, 7);
    EXPECT_EQ(notification.textMessageId, 40);
    // From here on the recipient fields must still have their neutral values. A value set by the
    // builder would be one taken from no session.
    EXPECT_EQ(notification.clientType, ClientType::Unknown);
    EXPECT_TRUE(notification.deviceToken.isEmpty());
    EXPECT_EQ(notification.userId, 0);
    EXPECT_FALSE(notification.isClientSignedByProductionCertificate);
    EXPECT_TRUE(notification.encryptionKey.isEmpty());
}

// Covers both ends of the name lookup: no such user gives the fixed text "Unknown User", and a
// user without a nickname gives the user name. A mention of the same missing user reads
// "@unknown99" instead.
TEST_F(PushTextsEngineTest, ADeletedAuthorIsAnUnknownUser)
{
    EXPECT_EQ(textMessageNotification(message(99, TextMarkupType::TextPlain, QStringLiteral("x"))).title,
        QStringLiteral("Unknown User"));
    EXPECT_EQ(textMessageNotification(message(3, TextMarkupType::TextPlain, QStringLiteral("x"))).title,
        QStringLiteral("fox"));
}

TEST_F(PushTextsEngineTest, NudgeNamesTheNudgingUserAndKeepsTheGivenServerId)
{
    // The server id is an argument here, whereas the text message and call builders read it from
    // the engine. The literal "server" makes that visible in the result.
    const NudgePushNotification nudge = makeNudgePushNotification(
        ClientType::Android, engine(), QStringLiteral("token"), QByteArray("server"), 12, 7, false, QByteArray());
    EXPECT_EQ(nudge.clientType, ClientType::Android);
    EXPECT_EQ(nudge.title, QStringLiteral("Big Cat"));
    // The body repeats the name used as title, so both must come from the same lookup.
    EXPECT_EQ(nudge.body, QStringLiteral("Big Cat is calling you"));
    EXPECT_EQ(nudge.deviceToken, QStringLiteral("token"));
    EXPECT_EQ(nudge.serverId, QByteArray("server"));
    // This is the user who nudges, not the one who is notified; the recipient appears only through
    // the device token.
    EXPECT_EQ(nudge.userId, 12);
    EXPECT_EQ(nudge.roomId, 7);
    EXPECT_FALSE(nudge.isClientSignedByProductionCertificate);
    EXPECT_TRUE(nudge.encryptionKey.isEmpty());

    // With a missing user the fallback name has to reach the title and the sentence in the body
    // alike.
    const NudgePushNotification fromDeleted = makeNudgePushNotification(
        ClientType::iOS, engine(), QStringLiteral("token"), QByteArray("server"), 99, 7, false, QByteArray());
    EXPECT_EQ(fromDeleted.title, QStringLiteral("Unknown User"));
    EXPECT_EQ(fromDeleted.body, QStringLiteral("Unknown User is calling you"));
}

TEST_F(PushTextsEngineTest, CallNamesTheCallerOrNobody)
{
    // 32 hex digits give 16 raw bytes, and the record must carry those bytes unchanged.
    const QByteArray callId = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    // Room 7, caller 12 and callee 3 are neighbouring integer arguments that the compiler would
    // not tell apart if swapped. Their different values let the checks below catch a mix-up.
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
    // True here and false in the nudge test, so a builder that ignored the argument would fail one
    // of them.
    EXPECT_TRUE(call.isClientSignedByProductionCertificate);
    EXPECT_EQ(call.encryptionKey, QByteArray("key"));

    const CallPushNotification fromDeleted = makeCallPushNotification(
        ClientType::Android, engine(), QStringLiteral("token"), callId, 7, 99, 3, false, QByteArray());
    // Unlike text messages and nudges, a call from a missing user carries an empty name and not
    // "Unknown User".
    EXPECT_TRUE(fromDeleted.callerUserName.isEmpty());
}

} // namespace
