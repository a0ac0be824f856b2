/*
 * Checks how access tokens are turned into bytes and back, singly and as a set that answers which
 * user a token hash belongs to. The helpers build and open the outer argument list themselves, so
 * tests can feed in damaged or duplicate items and see the written order. The set holds one token
 * per user, and its lookup by hash has to stay in step when a token is replaced.
 */
#include "WebApiAccessTokens.h"

#include "ArgList.h"

#include "LogCapture.h"
#include "TestPrinters.h"

#include <gtest/gtest.h>

namespace {

// Twenty equal bytes, so that one letter is enough to name a distinct hash in the tests.
QByteArray digest(char fill)
{
    return QByteArray(20, fill);
}

QByteArray byteArrayList(const QList<QByteArray>& items)
{
    ArgList list;
    for (const QByteArray& item : items) {
        list.appendByteArray(item);
    }
    return list.toByteArray();
}

// Decodes the written list item by item without going through the set's own reader, so the order
// of ids is the order in the bytes.
QList<qint64> userIdsOf(const QByteArray& setBytes)
{
    QList<qint64> ids;
    ArgList list;
    EXPECT_TRUE(ArgList::fromByteArray(setBytes, &list));
    for (qint64 i = 0; i < list.count(); ++i) {
        QByteArray item;
        EXPECT_TRUE(list.getByteArray(i, &item));
        ids.append(WebApiAccessToken::fromByteArray(item).userId());
    }
    return ids;
}

TEST(WebApiAccessTokenTest, ByteForm)
{
    const WebApiAccessToken token(7, -1, digest('a'));
    LogCapture log;
    const WebApiAccessToken read = WebApiAccessToken::fromByteArray(token.toByteArray());
    EXPECT_FALSE(read.isNull());
    EXPECT_EQ(read.userId(), 7);
    EXPECT_EQ(read.reserved(), -1);
    EXPECT_EQ(read.tokenHash(), digest('a'));

    ArgList four;
    ASSERT_TRUE(ArgList::fromByteArray(token.toByteArray(), &four));
    EXPECT_EQ(four.count(), 3);
    // An extra fourth argument is tolerated without a log entry and dropped when the token is
    // written again, so longer lists remain readable.
    four.appendBool(true);
    EXPECT_EQ(WebApiAccessToken::fromByteArray(four.toByteArray()).toByteArray(), token.toByteArray());
    EXPECT_EQ(log.count(), 0);
}

TEST(WebApiAccessTokensTest, ReadingSkipsBadTokensAndSorts)
{
    // User 3 comes before user 1, with an unreadable item between them. The item costs one
    // critical message and nothing else, and writing the set again puts the users in id order.
    const QByteArray bytes = byteArrayList({ WebApiAccessToken(3, -1, digest('c')).toByteArray(), QByteArray("junk"),
        WebApiAccessToken(1, -1, digest('a')).toByteArray() });
    LogCapture log;
    WebApiAccessTokens tokens;
    EXPECT_TRUE(WebApiAccessTokens::fromByteArray(bytes, &tokens));
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { "Wrong args" });
    EXPECT_EQ(userIdsOf(tokens.toByteArray()), (QList<qint64> { 1, 3 }));
    EXPECT_EQ(tokens.userIdByToken(digest('c')), 3);
    EXPECT_EQ(tokens.userIdByToken(digest('a')), 1);
    EXPECT_EQ(tokens.userIdByToken(digest('z')), -1);
    EXPECT_EQ(tokens.toString(), QStringLiteral("WebApiAccessTokens[m_userIdToTokenMap.size()=2]"));

    // An item that is no ByteArray fails the whole set and keeps the caller's.
    ArgList withInt32;
    withInt32.appendByteArray(WebApiAccessToken(5, -1, digest('e')).toByteArray());
    withInt32.appendInt32(4);
    log.clear();
    EXPECT_FALSE(WebApiAccessTokens::fromByteArray(withInt32.toByteArray(), &tokens));
    // The first item of the failed list was a valid token, but the target still holds its earlier
    // contents: a failure is reported before the caller's set is changed.
    EXPECT_EQ(tokens.userIdByToken(digest('c')), 3);
    // The overload without a target has nothing to keep and returns an empty set on the same
    // input.
    EXPECT_EQ(WebApiAccessTokens::fromByteArray(withInt32.toByteArray()).toString(),
        QStringLiteral("WebApiAccessTokens[m_userIdToTokenMap.size()=0]"));
    EXPECT_FALSE(WebApiAccessTokens::fromByteArray(QByteArray("\xFF", 1), &tokens));
    // Two failed reads of the mixed list and one of the malformed byte add up to three messages
    // since the log was cleared.
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList(3, QStringLiteral("Wrong args")));

    log.clear();
    const WebApiAccessTokens empty;
    EXPECT_TRUE(empty.toByteArray().isEmpty());
    EXPECT_EQ(empty.userIdByToken(QByteArray()), -1);
    // Empty bytes are the regular form of an empty set, so this read succeeds and replaces the old
    // tokens, unlike the failures above.
    EXPECT_TRUE(WebApiAccessTokens::fromByteArray(empty.toByteArray(), &tokens));
    EXPECT_EQ(tokens.toString(), QStringLiteral("WebApiAccessTokens[m_userIdToTokenMap.size()=0]"));
    EXPECT_EQ(log.count(), 0);
}

TEST(WebApiAccessTokensTest, ReplacedTokenNoLongerAuthenticates)
{
    // Through insert and through a byte form holding two tokens of one user.
    WebApiAccessTokens inserted;
    inserted.insert(WebApiAccessToken(4, -1, digest('o')));
    inserted.insert(WebApiAccessToken(4, -1, digest('n')));
    const WebApiAccessTokens read = WebApiAccessTokens::fromByteArray(byteArrayList(
        { WebApiAccessToken(4, -1, digest('o')).toByteArray(), WebApiAccessToken(4, -1, digest('n')).toByteArray() }));
    for (const WebApiAccessTokens& tokens : { inserted, read }) {
        // The later token wins both ways. The old hash must leave the lookup, or it would still
        // lead to user 4 although the set writes just one token for that user.
        EXPECT_EQ(tokens.userIdByToken(digest('o')), -1);
        EXPECT_EQ(tokens.userIdByToken(digest('n')), 4);
        EXPECT_EQ(userIdsOf(tokens.toByteArray()), QList<qint64> { 4 });
    }

    // Re-issuing the same digest keeps it valid.
    inserted.insert(WebApiAccessToken(4, -1, digest('n')));
    EXPECT_EQ(inserted.userIdByToken(digest('n')), 4);

    LogCapture log;
    // A null token is refused with a critical message, and the existing entry stays.
    inserted.insert(WebApiAccessToken());
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { "token.isNull()" });
    EXPECT_EQ(inserted.toString(), QStringLiteral("WebApiAccessTokens[m_userIdToTokenMap.size()=1]"));
}

} // namespace
