/*
 * Checks the messages that list a user's sessions, end one of them and announce created, changed
 * or ended sessions. Raw items go through the Case table to be read, printed and written back or
 * refused, and constructed messages go through the Built table to be written and printed. The
 * session helpers describe one session twice, as items and as an object, and the rows rely on both
 * agreeing.
 */
#include "DeleteUserSessionRequest.h"
#include "DeleteUserSessionResponse.h"
#include "UserSessionCreatedEvent.h"
#include "UserSessionDeletedEvent.h"
#include "UserSessionInfoUpdatedEvent.h"
#include "UserSessionInfosRequest.h"
#include "UserSessionInfosResponse.h"

#include "MessageTesting.h"

namespace user_session_messages_test {

using namespace client_server_protocol;
using namespace hand_built_items;
using namespace message_testing;
using Type = NetworkMessageType;

namespace {

const ResponseError kNoSuchSession(ResponseErrorCode::ClientError, QStringLiteral("No such session."));
// Must repeat the code and wording of kNoSuchSession; the m_error= label is included because
// response() puts this text where noError() would go.
const QString kNoSuchSessionText
    = QStringLiteral("m_error=ResponseError[m_errorCode.name()=ClientError, m_errorText=No such session.]");

// Sixteen different bytes, so a swapped or dropped byte shows up in the output. kHashText is the
// same value as lower-case hex and has to follow any change.
const QByteArray kHash = QByteArray::fromHex("00112233445566778899aabbccddeeff");
const QString kHashText = QStringLiteral("00112233445566778899aabbccddeeff");

// One byte repeated 16 times serves as the hash, which is enough to tell two sessions apart. The
// hash item alone takes 21 bytes: type byte 24, four length bytes and the 16 bytes. The row for a
// changed session that is not a description sends just this item, so reading stops at index 1,
// where the time is expected.
QByteArray sessionInfoItems(char hashByte)
{
    return byteArray(QByteArray(16, hashByte)) + int64(1000) + uint32(0x7f000001) + int8(4);
}
// Object with the values of sessionInfoItems(); the int8 4 there matches ClientType::Android here.
// Both must be edited together.
UserSessionInfo sessionInfo(char hashByte)
{
    return UserSessionInfo(QByteArray(16, hashByte), 1000, 0x7f000001, ClientType::Android);
}

// The request id is fixed at 5. The rest argument starts with a comma or is empty, as for the
// answer to ending a session, which has only an id and an error.
QString response(const char* className, const QString& rest, const QString& error = noError())
{
    return QStringLiteral("%1[m_requestId=5, %2%3]").arg(QLatin1String(className), error, rest);
}

} // namespace

// Reading rows and constructing rows carry different parameter types, so each gets a fixture.
class UserSessionMessageTest : public testing::TestWithParam<Case> { };
class BuiltUserSessionMessageTest : public testing::TestWithParam<Built> { };

TEST_P(UserSessionMessageTest, ReadsPrintsAndWritesBack)
{
    check(GetParam());
}

// Types must match exactly: an Int32 user id is refused, not widened to Int64. An empty list item
// reads as no sessions but is written back as a serialised empty ArgList, so those bytes differ
// from the input. Sessions stay in the order sent, 0b before 0a. The length of a hash is not
// checked: one byte is accepted in a request and an empty hash in the ended event. An empty
// description reads as a null UserSessionInfo, while an Int64 in its place is refused.
INSTANTIATE_TEST_SUITE_P(UserSessionMessages, UserSessionMessageTest,
    testing::Values(
        // The list request prints its null flag also when it is not null.
        Case { "sessions wanted", Type::UserSessionInfosRequest, int32(5) + int64(8),
            QStringLiteral("UserSessionInfosRequest[isNull()=false, requestId()=5, m_userId=8]") },
        Case { "sessions wanted of an Int32 user", Type::UserSessionInfosRequest, int32(5) + int32(8), {},
            { "Wrong args: \"ArgList[Int32:5, Int32:8]\"" } },
        Case { "sessions", Type::UserSessionInfosResponse,
            int32(5) + errorItem() + int64(8)
                + byteArray(byteArray(sessionInfoItems('\x0b')) + byteArray(sessionInfoItems('\x0a'))),
            response("UserSessionInfosResponse", ", m_userId=8, m_userSessionInfos.size()=2") },
        Case { "sessions, none", Type::UserSessionInfosResponse, int32(5) + errorItem() + int64(8) + byteArray({}),
            response("UserSessionInfosResponse", ", m_userId=8, m_userSessionInfos.size()=0"), {},
            int32(5) + errorItem() + int64(8) + byteArray(ArgList().toByteArray()) },
        Case { "sessions that are no list", Type::UserSessionInfosResponse,
            int32(5) + errorItem() + int64(8) + byteArray("\xff"), {},
            { "\"Cannot create ArgList from QByteArray\"",
                "Wrong args: \"ArgList[Int32:5, ByteArray(0)[], Int64:8, ByteArray(1)[-1]]\"" } },
        Case { "sessions without the list", Type::UserSessionInfosResponse, int32(5) + errorItem() + int64(8), {},
            { "Wrong args: \"ArgList[Int32:5, ByteArray(0)[], Int64:8]\"" } },
        // Ending one: a failed reading logs the reader's error alone.
        Case { "session to end", Type::DeleteUserSessionRequest, int32(5) + byteArray(kHash),
            "DeleteUserSessionRequest[requestId()=5, userSessionIdHash=" + kHashText + "]" },
        Case { "session to end, no hash", Type::DeleteUserSessionRequest, int32(5), {},
            { "\"Cannot read QByteArray by index 1\"" } },
        Case { "session to end, a short hash", Type::DeleteUserSessionRequest, int32(5) + byteArray("\x01"),
            QStringLiteral("DeleteUserSessionRequest[requestId()=5, userSessionIdHash=01]") },
        Case { "session ended", Type::DeleteUserSessionResponse, int32(5) + byteArray({}),
            response("DeleteUserSessionResponse", QString()) },
        Case { "session not ended", Type::DeleteUserSessionResponse, int32(5) + errorItem(kNoSuchSession),
            response("DeleteUserSessionResponse", QString(), kNoSuchSessionText) },
        Case { "session end answer without its error", Type::DeleteUserSessionResponse, int32(5), {},
            { "Wrong args: \"ArgList[Int32:5]\"" } },
        // The events.
        Case { "session created", Type::UserSessionCreatedEvent, byteArray(sessionInfoItems('\x0a')),
            "UserSessionCreatedEvent[m_userSessionInfo=" + sessionInfo('\x0a').toString() + "]" },
        Case { "session created, no description", Type::UserSessionCreatedEvent, byteArray({}),
            QStringLiteral("UserSessionCreatedEvent[m_userSessionInfo=UserSessionInfo[Null]]") },
        Case { "session created, no item", Type::UserSessionCreatedEvent, int64(1), {},
            { "Wrong args: \"ArgList[Int64:1]\"" } },
        Case { "session changed", Type::UserSessionInfoUpdatedEvent, byteArray(sessionInfoItems('\x0a')),
            "UserSessionInfoUpdatedEvent[m_userSessionInfo=" + sessionInfo('\x0a').toString() + "]" },
        Case { "session changed, not a description", Type::UserSessionInfoUpdatedEvent,
            byteArray(byteArray(QByteArray(16, '\x0a'))), {},
            { "\"Cannot read qint64 by index 1\"",
                "Wrong args: \"ArgList[ByteArray(21)[24, 16, 0 .. 10, 10, 10]]\"" } },
        Case { "session ended", Type::UserSessionDeletedEvent, byteArray(kHash),
            "UserSessionDeletedEvent[m_userSessionIdHash=" + kHashText + "]" },
        Case { "session ended, empty hash", Type::UserSessionDeletedEvent, byteArray({}),
            QStringLiteral("UserSessionDeletedEvent[m_userSessionIdHash=]") },
        Case { "session ended, a String", Type::UserSessionDeletedEvent, string(QStringLiteral("x")), {},
            { "Wrong args: \"ArgList[String[x]]\"" } }));

TEST_P(BuiltUserSessionMessageTest, WritesAndPrints)
{
    check(GetParam());
}

// The null request writes zeros for both ids and shows isNull()=true among its fields. The null
// changed event instead prints just [Null] and writes an empty ByteArray. That differs from the
// created event read from an empty ByteArray in the Case table, which is not null itself and
// prints a null UserSessionInfo inside.
INSTANTIATE_TEST_SUITE_P(UserSessionMessages, BuiltUserSessionMessageTest,
    testing::Values(Built { "sessions",
                        make<UserSessionInfosResponse>(
                            5, ResponseError(), 8, UserSessionInfoList { sessionInfo('\x0b'), sessionInfo('\x0a') }),
                        int32(5) + errorItem() + int64(8)
                            + byteArray(byteArray(sessionInfoItems('\x0b')) + byteArray(sessionInfoItems('\x0a'))),
                        response("UserSessionInfosResponse", ", m_userId=8, m_userSessionInfos.size()=2") },
        Built { "session not ended", make<DeleteUserSessionResponse>(5, kNoSuchSession),
            int32(5) + errorItem(kNoSuchSession),
            response("DeleteUserSessionResponse", QString(), kNoSuchSessionText) },
        Built { "session created", make<UserSessionCreatedEvent>(sessionInfo('\x0a')),
            byteArray(sessionInfoItems('\x0a')),
            "UserSessionCreatedEvent[m_userSessionInfo=" + sessionInfo('\x0a').toString() + "]" },
        Built { "session ended", make<UserSessionDeletedEvent>(kHash), byteArray(kHash),
            "UserSessionDeletedEvent[m_userSessionIdHash=" + kHashText + "]" },
        Built { "null sessions wanted", make<UserSessionInfosRequest>(), int32(0) + int64(0),
            QStringLiteral("UserSessionInfosRequest[isNull()=true, requestId()=0, m_userId=0]") },
        Built { "null session changed", make<UserSessionInfoUpdatedEvent>(), byteArray({}),
            QStringLiteral("UserSessionInfoUpdatedEvent[Null]") }));

} // namespace user_session_messages_test
