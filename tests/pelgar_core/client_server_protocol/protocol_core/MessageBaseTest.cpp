/*
 * Checks response errors, session id hashes, request ids, and how requests and responses turn into
 * argument lists and back. The expected bytes are spelled in hex, one type byte before each value,
 * and a small helper parses such hex into the list that the readers take. The probe messages have
 * few fields, so their bytes show the order: the request id first, then the error where the
 * response has one, then the class's own members. Tests that expect a log line start a LogCapture
 * before the call that logs.
 */
#include "ProtocolCoreTestMessages.h"
#include "UserSessionIdHash.h"

#include "LogCapture.h"
#include "TestPrinters.h"

#include <gtest/gtest.h>

#include <QThread>

#include <algorithm>
#include <memory>

namespace protocol_core_test {

namespace {

// The spaces in the hex only set the items apart, as fromHex skips them. A gtest ASSERT cannot be
// used in a function that returns a value, so hex that does not parse marks the test as failed and
// the list is returned all the same.
ArgList argsOf(const char* hex)
{
    ArgList list;
    EXPECT_TRUE(ArgList::fromByteArray(QByteArray::fromHex(hex), &list)) << hex;
    return list;
}

} // namespace

TEST(ResponseErrorTest, ByteFormCarriesCodeAndTextExceptForNoError)
{
    // [Int8 1, String "Permission denied."]
    EXPECT_EQ(ResponseError(QStringLiteral("Permission denied.")).toByteArray(),
        QByteArray::fromHex("0201 1a12000000") + "Permission denied.");
    EXPECT_EQ(
        ResponseError(ResponseErrorCode::ServerError, QString()).toByteArray(), QByteArray::fromHex("0203 1a00000000"));
    // NoError is written as no bytes at all, so a text given with it is lost.
    EXPECT_TRUE(ResponseError(ResponseErrorCode::NoError, QStringLiteral("lost")).toByteArray().isEmpty());
    EXPECT_EQ(ResponseError().toString(), QStringLiteral("ResponseError[m_errorCode.name()=NoError, m_errorText=]"));
}

TEST(ResponseErrorTest, ReadingNeverFails)
{
    struct Case {
        const char* hex;
        ResponseErrorCode::Value code;
        QString text;
        QString log; // the start of the one critical line; empty: none
    };
    // An item after the text is ignored, as the Int32 in the second case. An undefined code
    // becomes CommonError and keeps its text: ff is the signed Int8 -1. Input of the wrong shape
    // gives NoError instead, both for a list that starts with a String and for 0601, an Int32 cut
    // after one of its four bytes.
    const QList<Case> cases {
        { "", ResponseErrorCode::NoError, {}, {} },
        { "0202 1a0100000078 0605000000", ResponseErrorCode::ClientError, "x", {} },
        { "0200 1a0100000078", ResponseErrorCode::NoError, "x", {} },
        { "0207 1a0100000078", ResponseErrorCode::CommonError, "x", "Unexpected value: 7" },
        { "02ff 1a0100000078", ResponseErrorCode::CommonError, "x", "Unexpected value: -1" },
        { "1a0100000078", ResponseErrorCode::NoError, {}, "\"Wrong args; it=ArgReader[" },
        { "0601", ResponseErrorCode::NoError, {}, "Invalid serializedResponseError" },
    };
    for (const Case& c : cases) {
        LogCapture log;
        const ResponseError error = ResponseError::fromByteArray(QByteArray::fromHex(c.hex));
        EXPECT_EQ(error, ResponseError(c.code, c.text)) << c.hex;
        const QStringList lines = log.texts(QtCriticalMsg);
        if (c.log.isEmpty()) {
            EXPECT_TRUE(lines.isEmpty()) << c.hex;
        } else {
            ASSERT_EQ(lines.size(), 1) << c.hex;
            EXPECT_TRUE(lines.first().startsWith(c.log)) << lines.first().toStdString();
        }
    }
}

TEST(ResponseErrorTest, UndefinedCodes)
{
    LogCapture log;
    // An undefined number is replaced when it comes through fromInt, but kept when the code is
    // constructed directly. In that case name() prints the number and logs it.
    EXPECT_EQ(ResponseErrorCode::fromInt(4), ResponseErrorCode::CommonError);
    EXPECT_EQ(ResponseErrorCode(qint8(9)).name(), QStringLiteral("9"));
    EXPECT_EQ(log.texts(QtCriticalMsg), (QStringList { "Unexpected value: 4", "Unexpected m_value: \"9\"" }));
}

TEST(MessageBaseTest, UserSessionIdHashIsTheLeadingSixteenBytesOfSha1)
{
    // A full SHA-1 has twenty bytes; the last four are left off.
    EXPECT_EQ(userSessionIdHash(QByteArray()), QByteArray::fromHex("da39a3ee5e6b4b0d3255bfef95601890"));
    EXPECT_EQ(userSessionIdHash("abc"), QByteArray::fromHex("a9993e364706816aba3e25717850c26c"));
}

// The only test of this program that draws request ids: the first one is 1.
TEST(MessageBaseTest, RequestIdsCountFromOneAcrossThreads)
{
    EXPECT_EQ(Request::generateRequestId(), 1);
    constexpr int kThreads = 4;
    constexpr int kIdsPerThread = 20000;
    QList<QList<qint32>> drawn(kThreads);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread appends only to its own inner list, and the outer list keeps its size, so no
        // lock is needed. The list must not be copied while the threads run, because writing to a
        // shared QList would detach it. The index is captured by value since the loop goes on
        // changing it.
        threads.emplace_back(QThread::create([&drawn, t] {
            for (int i = 0; i < kIdsPerThread; ++i) {
                drawn[t].append(Request::generateRequestId());
            }
        }));
        threads.back()->start();
    }
    QList<qint32> all;
    for (int t = 0; t < kThreads; ++t) {
        // Waiting comes before the thread's list is read, and all threads have ended before an
        // assertion below can leave the test and destroy them.
        threads[t]->wait();
        all += drawn[t];
    }
    std::sort(all.begin(), all.end());
    for (qsizetype i = 0; i < all.size(); ++i) {
        // The 80000 ids must be 2 to 80001 without a gap. If two threads both drew 5, index 4
        // would hold 5 where 6 is expected.
        ASSERT_EQ(all.at(i), 2 + i);
    }
}

TEST(MessageBaseTest, KindFieldsComeFirstAndOptionalItemsCountTheWholeList)
{
    const ProbeRequest request(5, QStringLiteral("kim"), QByteArray(32, 's'));
    EXPECT_TRUE(request.isRequest());
    EXPECT_FALSE(request.isResponse());
    // [Int32 5, String "kim", ByteArray 32 bytes]
    EXPECT_EQ(request.toArgs().toByteArray(),
        QByteArray::fromHex("0605000000 1a03000000") + "kim" + QByteArray::fromHex("1820000000") + QByteArray(32, 's'));
    EXPECT_EQ(request.toString(), QStringLiteral("PingRequest[requestId()=5, m_name=kim, m_secret.size()=32]"));

    // The list ends before m_secret, which is then left empty, and the message still counts as
    // read.
    const ProbeRequest old = ProbeRequest::fromArgs(argsOf("0607000000 1a0100000078"));
    EXPECT_FALSE(old.isNull());
    EXPECT_EQ(old.requestId(), 7);
    EXPECT_EQ(old.m_name, QStringLiteral("x"));
    EXPECT_TRUE(old.m_secret.isEmpty());

    const ProbeResponse<true> response(5, ResponseError(QStringLiteral("Permission denied.")), 7);
    EXPECT_TRUE(response.isResponse());
    // The error travels as its own byte form inside a ByteArray item: 0x19 is 25 bytes, two for
    // the code, five for the type and length of the text, and eighteen for the text.
    EXPECT_EQ(response.toArgs().toByteArray(),
        QByteArray::fromHex("0605000000 1819000000 0201 1a12000000") + "Permission denied."
            + QByteArray::fromHex("080700000000000000"));
    EXPECT_EQ(ProbeResponse<true>::fromArgs(response.toArgs()).toString(), response.toString());
    EXPECT_EQ(response.toString(),
        QStringLiteral("PingResponse[m_requestId=5, m_error=ResponseError[m_errorCode.name()=CommonError, "
                       "m_errorText=Permission denied.], m_value=7]"));
    EXPECT_EQ(response.Response::toString(),
        QStringLiteral("Response[m_requestId=5, m_error=ResponseError[m_errorCode.name()=CommonError, "
                       "m_errorText=Permission denied.]]"));

    // A response without an error item drops the error when written and reads as NoError.
    const ProbeResponse<false> dataResponse(5, ResponseError(QStringLiteral("lost")), 7);
    EXPECT_EQ(dataResponse.toArgs().toByteArray(), QByteArray::fromHex("0605000000 080700000000000000"));
    EXPECT_EQ(ProbeResponse<false>::fromArgs(dataResponse.toArgs()).error(), ResponseError());
}

TEST(MessageBaseTest, NullMessagesAndTheirTexts)
{
    EXPECT_EQ(ProbeRequest().toString(), QStringLiteral("PingRequest[Null]"));
    // A null response still prints its own member, whereas a null request prints none.
    EXPECT_EQ(ProbeResponse<true>().toString(), QStringLiteral("PingResponse[Null, m_value=0]"));
    EXPECT_EQ(ProbeResponse<true>().Response::toString(), QStringLiteral("Response[Null]"));
    EXPECT_EQ(CompressibleEvent(QByteArray(3, 'k')).toString(), QStringLiteral("ServerErrorEvent[m_blob.size()=3]"));
    // A null message still writes its members.
    EXPECT_EQ(ProbeRequest().toArgs().toByteArray(), QByteArray::fromHex("0600000000 1a00000000 1800000000"));
}

// A failed reading logs once, from the class's reader, and gives the null message.
TEST(MessageBaseTest, FailedReadingLogsWrongArgsFromTheReader)
{
    LogCapture log;
    // The list itself is well formed, Int32 5 and Int64 1, but the second item should be a String.
    // The space before the last 00 only splits the Int64.
    const ProbeRequest request = ProbeRequest::fromArgs(argsOf("0605000000 0801000000000000 00"));
    EXPECT_TRUE(request.isNull());
    EXPECT_EQ(request.type(), NetworkMessageType::PingRequest);
    const QList<LogCapture::Entry> entries = log.entries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().type, QtCriticalMsg);
    EXPECT_TRUE(entries.first().text.startsWith(QLatin1String("Wrong args: \"ArgList[")))
        << entries.first().text.toStdString();
    EXPECT_TRUE(entries.first().function.contains(QLatin1String("ProbeRequest::fromArgs")))
        << entries.first().function.toStdString();
    EXPECT_TRUE(entries.first().file.endsWith(QLatin1String("ProtocolCoreTestMessages.h")));

    // Extra items after the last one read are ignored.
    EXPECT_FALSE(ProbeRequest::fromArgs(argsOf("0605000000 1a00000000 1800000000 0601000000")).isNull());
}

} // namespace protocol_core_test
