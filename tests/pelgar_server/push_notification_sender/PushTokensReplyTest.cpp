/*
 * Checks how PushTokensReply::fromJson() turns a reply body into two tokens and a server error.
 * The result tells whether the body is JSON at all, not whether it holds anything useful: missing
 * or odd parts still give true and show up as null tokens or an error code of 0. Where the parser
 * also reports to the log, the tests capture it.
 */
#include "impl/PushTokensReply.h"
#include "LogCapture.h"
#include "TestPrinters.h"

#include <gtest/gtest.h>

using namespace push_notification_sender_impl;

TEST(PushTokensReplyTest, ReadsBothTokens)
{
    PushTokensReply reply;
    ASSERT_TRUE(PushTokensReply::fromJson(R"({"tokens": {
            "apns": {"access_token": "apns-token", "expiration_time": 1700000000},
            "fcm": {"access_token": "fcm-\u00e9", "expiration_time": 1700003600}}})",
        &reply));
    EXPECT_FALSE(reply.apnsToken.isNull);
    EXPECT_EQ(reply.apnsToken.accessToken, QByteArray("apns-token"));
    EXPECT_EQ(reply.apnsToken.expirationTime, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    EXPECT_FALSE(reply.fcmToken.isNull);
    // The raw literal leaves the escape to the JSON parser, and the token is then held as UTF-8,
    // two bytes for the one character.
    EXPECT_EQ(reply.fcmToken.accessToken, QByteArray("fcm-\xc3\xa9"));
    EXPECT_EQ(reply.fcmToken.expirationTime.toSecsSinceEpoch(), 1700003600);
    EXPECT_EQ(reply.serverError.code, 0);
}

TEST(PushTokensReplyTest, MissingOrEmptyPartsLeaveTokensNull)
{
    struct Case {
        const char* body;
        bool hasApns;
        bool hasFcm;
    };
    // An empty object counts as no token, but one without an expiration time is still a token.
    // Members of the wrong type, or an array at the top, are treated as absent.
    const Case cases[] = {
        { R"({"tokens": {"apns": {"access_token": "a", "expiration_time": 5}}})", true, false },
        { R"({"tokens": {"fcm": {"access_token": "f"}, "apns": {}}})", false, true },
        { R"({"tokens": {}})", false, false },
        { R"({"tokens": "none"})", false, false },
        { R"({})", false, false },
        { R"([1, 2])", false, false },
    };
    for (const Case& c : cases) {
        PushTokensReply reply;
        ASSERT_TRUE(PushTokensReply::fromJson(c.body, &reply)) << c.body;
        EXPECT_EQ(!reply.apnsToken.isNull, c.hasApns) << c.body;
        EXPECT_EQ(!reply.fcmToken.isNull, c.hasFcm) << c.body;
    }
}

TEST(PushTokensReplyTest, TokenWithoutMembersIsHeldEmptyAtTheEpoch)
{
    PushTokensReply reply;
    // One unknown member is enough to make the object count as a token, unlike the empty object
    // above.
    ASSERT_TRUE(PushTokensReply::fromJson(R"({"tokens": {"fcm": {"other": 1}}})", &reply));
    EXPECT_FALSE(reply.fcmToken.isNull);
    EXPECT_EQ(reply.fcmToken.accessToken, QByteArray());
    EXPECT_EQ(reply.fcmToken.expirationTime.toMSecsSinceEpoch(), 0);
}

TEST(PushTokensReplyTest, BodyThatIsNotJsonIsRefusedAndLogged)
{
    LogCapture log;
    PushTokensReply reply;
    // Set beforehand to show that a refused body leaves the reply as it was; a reset before
    // parsing would turn the flag back.
    reply.apnsToken.isNull = false;
    EXPECT_FALSE(PushTokensReply::fromJson("<html>Bad gateway</html>", &reply));
    EXPECT_FALSE(reply.apnsToken.isNull);
    ASSERT_EQ(log.texts(QtCriticalMsg).size(), 1);
    EXPECT_TRUE(log.texts(QtCriticalMsg).first().startsWith(QStringLiteral("Invalid json \"")));
}

TEST(PushTokensReplyTest, ServerErrorCodes)
{
    struct Case {
        const char* body;
        qint32 code;
        const char* details;
        bool logsUnhandled;
    };
    // An unknown code becomes 100 and is logged, but keeps its details: 42 with "new" gives 100
    // and "new". With code 0 or none there is no error, and the details are dropped.
    const Case cases[] = {
        { R"({"server_error": {"code": 3, "details": "quota"}})", 3, "quota", false },
        { R"({"server_error": {"code": 100, "details": "other"}})", 100, "other", false },
        { R"({"server_error": {"code": 42, "details": "new"}})", 100, "new", true },
        { R"({"server_error": {"code": 0, "details": "fine"}})", 0, "", false },
        { R"({"server_error": {"details": "no code"}})", 0, "", false },
    };
    for (const Case& c : cases) {
        // A fresh capture for each case keeps the message about 42 out of the cases after it.
        LogCapture log;
        PushTokensReply reply;
        ASSERT_TRUE(PushTokensReply::fromJson(c.body, &reply)) << c.body;
        EXPECT_EQ(reply.serverError.code, c.code) << c.body;
        EXPECT_EQ(reply.serverError.details, QString::fromLatin1(c.details)) << c.body;
        EXPECT_EQ(log.contains(QStringLiteral("Unhandled case: 42")), c.logsUnhandled) << c.body;
    }
}
