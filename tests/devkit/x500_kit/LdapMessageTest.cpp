/*
 * Checks LDAP encoding and decoding against octets written out in hex. Requests go outward: a
 * message object is wrapped in a packet and its octets compared with the table. Responses come
 * inward: the decoder is given a message's content, without the outer sequence header, because the
 * packet reader has already stripped it. The packet tests cover that reader, which cuts messages
 * out of a growing buffer and tells an unfinished message from one that can never be read. The
 * last test covers the small value types that the messages carry.
 */
#include "LDAPMessage.h"
#include "LdapResultCode.h"

#include "LogCapture.h"
#include "TestBytes.h"
#include "TestPrinters.h"

#include <gtest/gtest.h>

#include <functional>

namespace ldap_message_test {

using namespace ldap_impl;

// Adds the outer sequence header, so the expected hex of a request begins with 30 and a length.
// The unbind request with id 3 is 30 05, then 02 01 03 for the id and 42 00 for the operation,
// which has no content.
QByteArray framed(const LDAPMessage& message)
{
    return LDAPPacket::fromMessage(message).toByteArray();
}

// On the wire this filter is a bare attribute name under context tag 7: uid becomes 87 03 75 69
// 64.
QSharedPointer<LdapSearchFilter> present(const QString& attribute)
{
    return QSharedPointer<LdapSearchFilter>(new LdapSearchPresentFilter(attribute));
}

// On the wire this filter is a constructed element under context tag 3 holding two octet strings:
// uid and jo become A3 09 04 03 75 69 64 04 02 6A 6F.
QSharedPointer<LdapSearchFilter> equality(const QString& attribute, const QByteArray& value)
{
    return QSharedPointer<LdapSearchFilter>(new LdapSearchEqualityMatchFilter(attribute, value));
}

TEST(LdapMessageTest, RequestsAreWrittenByteForByte)
{
    // A row holds a function rather than bytes, so its message is built and written inside the
    // loop. Two rows differ in more than their text: a null new superior leaves that field out of
    // modify DN, while "o=y" adds it as 80 03 6F 3D 79. Booleans are written as FF for true and 00
    // for false.
    const struct {
        const char* name;
        std::function<QByteArray()> write;
        const char* hex;
    } cases[] = {
        { "unbind", [] { return framed(LDAPMessageUnbindRequest(3)); }, "30 05 02 01 03 42 00" },
        { "delete", [] { return framed(LDAPMessageDeleteRequest(5, "o=x")); }, "30 08 02 01 05 4A 03 6F 3D 78" },
        { "search with present filter",
            [] {
                // The lengths nest: the search body is 33 octets (63 21), and with its two header
                // octets and the three of the id that makes 38 (30 26). The arguments 0 and 30 are
                // the size and time limits, written in that order as 02 01 00 and 02 01 1E.
                return framed(LDAPMessageSearchRequest(
                    2, LdapSearchParameters("dc=ex", 2, 3, 0, 30, false, present("uid"), { "cn" })));
            },
            "30 26 02 01 02 63 21 04 05 64 63 3D 65 78 0A 01 02 0A 01 03 02 01 00 02 01 1E 01 01 00 87 03 75 69 64 30 "
            "04 04 02 63 6E" },
        { "search with equality filter",
            [] {
                // An empty attribute list is still written, as the closing 30 00; the field is not
                // dropped.
                return framed(LDAPMessageSearchRequest(
                    4, LdapSearchParameters("dc=ex", 2, 3, 0, 8, false, equality("uid", "jo"), {})));
            },
            "30 28 02 01 04 63 23 04 05 64 63 3D 65 78 0A 01 02 0A 01 03 02 01 00 02 01 08 01 01 00 A3 09 04 03 75 69 "
            "64 04 02 6A 6F 30 00" },
        // The paged-results control, not critical, with the page size and the cookie of the page before.
        { "search of a page",
            [] {
                // The search part equals that of the first search row; the controls add 40 octets,
                // so the outer length grows from 38 to 78 (4E). The page size 500 is 01 F4 and
                // takes two octets, and the cookie "ab" follows it inside the control value.
                LdapSearchParameters parameters("dc=ex", 2, 3, 0, 30, false, present("uid"), { "cn" });
                parameters.setPageSize(500);
                return framed(LDAPMessageSearchRequest(2, parameters, "ab"));
            },
            "30 4E 02 01 02 63 21 04 05 64 63 3D 65 78 0A 01 02 0A 01 03 02 01 00 02 01 1E 01 01 00 87 03 75 69 64 30 "
            "04 04 02 63 6E A0 26 30 24 04 16 31 2E 32 2E 38 34 30 2E 31 31 33 35 35 36 2E 31 2E 34 2E 33 31 39 04 0A "
            "30 08 02 02 01 F4 04 02 61 62" },
        { "search without filter",
            [] {
                // A null filter empties the whole operation to 63 00. The base, scopes and limits
                // are not written either, so nothing half-filled goes out.
                return framed(LDAPMessageSearchRequest(1, LdapSearchParameters("dc=ex", 2, 3, 0, 8, false, {}, {})));
            },
            "30 05 02 01 01 63 00" },
        { "compare", [] { return framed(LDAPMessageCompareRequest(6, "o=x", "cn", "a")); },
            "30 13 02 01 06 6E 0E 04 03 6F 3D 78 30 07 04 02 63 6E 04 01 61" },
        { "modify DN", [] { return framed(LDAPMessageModifyDNRequest(7, "cn=a,o=x", "cn=b", true, QString())); },
            "30 18 02 01 07 6C 13 04 08 63 6E 3D 61 2C 6F 3D 78 04 04 63 6E 3D 62 01 01 FF" },
        { "modify DN with new superior",
            [] { return framed(LDAPMessageModifyDNRequest(7, "cn=a", "cn=b", false, "o=y")); },
            "30 19 02 01 07 6C 14 04 04 63 6E 3D 61 04 04 63 6E 3D 62 01 01 00 80 03 6F 3D 79" },
        { "add", [] { return framed(LDAPMessageAddRequest(8, "cn=a,o=x", { LdapAttribute("cn", { "a" }) })); },
            "30 1C 02 01 08 68 17 04 08 63 6E 3D 61 2C 6F 3D 78 30 0B 30 09 04 02 63 6E 31 03 04 01 61" },
        { "modify",
            [] {
                // Replace is written as the enumerated value 2 (0A 01 02), ahead of the attribute
                // and its set of values.
                return framed(LDAPMessageModifyRequest(
                    9, "cn=a,o=x", { LdapModifyOption(LdapModifyOption::Replace, LdapAttribute("sn", { "b" })) }));
            },
            "30 21 02 01 09 66 1C 04 08 63 6E 3D 61 2C 6F 3D 78 30 10 30 0E 0A 01 02 30 09 04 02 73 6E 31 03 04 01 "
            "62" },
        { "bind", [] { return framed(LDAPMessageBindRequest(1, "cn=a", "pw")); },
            "30 12 02 01 01 60 0D 02 01 03 04 04 63 6E 3D 61 80 02 70 77" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.write(), bytesFromHex(c.hex)) << c.name;
    }
}

TEST(LdapMessageTest, ResponsesAreDecodedFromTheirContent)
{
    // The hex starts at the message id, with no outer 30 header. In "bind refused", 02 01 01 is id
    // 1, 61 07 opens the bind response, 0A 01 31 is result code 49, and the two 04 00 are an empty
    // matched DN and an empty diagnostic text. The four-octet id is the largest that a qint32
    // holds.
    const struct {
        const char* name;
        const char* hex;
        int number;
        qint32 messageId;
        int code;
    } cases[] = {
        { "bind success", "02 01 01 61 07 0A 01 00 04 00 04 00", LDAPMessage::BindResponse, 1,
            LdapResultCode::Success },
        { "bind refused", "02 01 01 61 07 0A 01 31 04 00 04 00", LDAPMessage::BindResponse, 1,
            LdapResultCode::InvalidCredentials },
        { "search done, no such object", "02 01 07 65 07 0A 01 20 04 00 04 00", LDAPMessage::SearchResultDone, 7,
            LdapResultCode::NoSuchObject },
        // Referral URIs after the three result fields are read past.
        { "done with referral", "02 01 07 65 0E 0A 01 0A 04 00 04 00 A3 05 04 03 6C 3A 2F",
            LDAPMessage::SearchResultDone, 7, LdapResultCode::Referral },
        { "modify", "02 01 09 67 07 0A 01 00 04 00 04 00", LDAPMessage::ModifyResponse, 9, 0 },
        { "add", "02 01 09 69 07 0A 01 44 04 00 04 00", LDAPMessage::AddResponse, 9,
            LdapResultCode::EntryAlreadyExists },
        { "delete", "02 01 09 6B 07 0A 01 00 04 00 04 00", LDAPMessage::DelResponse, 9, 0 },
        { "modify DN", "02 01 09 6D 07 0A 01 00 04 00 04 00", LDAPMessage::ModifyDNResponse, 9, 0 },
        { "compare", "02 01 09 6F 07 0A 01 06 04 00 04 00", LDAPMessage::CompareResponse, 9,
            LdapResultCode::CompareTrue },
        // Controls ([0]) after the protocolOp.
        { "with controls", "02 01 02 65 07 0A 01 00 04 00 04 00 A0 0B 30 09 04 07 31 2E 32 2E 38 34 30",
            LDAPMessage::SearchResultDone, 2, 0 },
        { "four-octet message id", "02 04 7F FF FF FF 61 07 0A 01 00 04 00 04 00", LDAPMessage::BindResponse,
            2147483647, 0 },
    };
    for (const auto& c : cases) {
        const std::unique_ptr<LDAPMessage> message = LDAPMessage::createFromByteArray(bytesFromHex(c.hex));
        // Must be an ASSERT, since the lines below dereference the pointer. It ends the whole
        // test, so the rows after a failing one are not run.
        ASSERT_NE(message, nullptr) << c.name;
        EXPECT_FALSE(message->isNull()) << c.name;
        EXPECT_EQ(message->protocolOpNumber(), c.number) << c.name;
        EXPECT_EQ(message->messageId(), c.messageId) << c.name;
        // The cast is not checked at run time, so a row added here must be a message type that
        // derives from LDAPMessageResultResponse.
        EXPECT_EQ(int(static_cast<const LDAPMessageResultResponse&>(*message).result().code().value()), c.code)
            << c.name;
    }
}

TEST(LdapMessageTest, PagedResultsCookieIsReadFromTheControls)
{
    // Controls ([0]) of a SearchResultDone after its LDAPResult; the OID is 1.2.840.113556.1.4.319.
    const QByteArray oid = "04 16 31 2E 32 2E 38 34 30 2E 31 31 33 35 35 36 2E 31 2E 34 2E 33 31 39";
    // An empty cookie has two sources: a last page that really carries one, and a control that is
    // missing or cannot be read. Both end the paging. In "cut short" the header announces 36
    // octets (24) but only the 24 of the OID element follow.
    const struct {
        const char* name;
        QByteArray controls;
        QByteArray cookie;
    } cases[] = {
        { "cookie", "30 24 " + oid + " 04 0A 30 08 02 02 01 F4 04 02 61 62", "ab" },
        { "criticality before the value", "30 27 " + oid + " 01 01 00 04 0A 30 08 02 02 01 F4 04 02 61 62", "ab" },
        { "after another control",
            "30 09 04 07 31 2E 32 2E 38 34 30 30 24 " + oid + " 04 0A 30 08 02 02 01 F4 04 02 61 62", "ab" },
        { "last page: empty cookie", "30 20 " + oid + " 04 06 30 04 02 00 04 00", "" },
        { "no value", "30 18 " + oid, "" },
        { "value not a sequence", "30 1E " + oid + " 04 04 02 02 01 F4", "" },
        { "cookie missing", "30 22 " + oid + " 04 08 30 06 02 02 01 F4 01 01", "" },
        { "another control only", "30 09 04 07 31 2E 32 2E 38 34 30", "" },
        { "cut short", "30 24 " + oid, "" },
    };
    for (const auto& c : cases) {
        // The row holds hex text, and this turns it into raw octets without the A0 header. Their
        // size is written below as a single length octet, a form that BER allows only up to 127;
        // the longest row has 49 octets.
        const QByteArray controls = bytesFromHex(c.controls.constData());
        // The function takes the content of the controls element, not the element with its tag and
        // length.
        EXPECT_EQ(LDAPUtils::pagedResultsCookie(controls), c.cookie) << c.name;
        // The same in a whole message: unreadable controls end the paging, not the message.
        const std::unique_ptr<LDAPMessage> message = LDAPMessage::createFromByteArray(
            bytesFromHex("02 01 02 65 07 0A 01 00 04 00 04 00 A0") + char(controls.size()) + controls);
        ASSERT_NE(message, nullptr) << c.name;
        ASSERT_EQ(message->protocolOpNumber(), LDAPMessage::SearchResultDone) << c.name;
        EXPECT_EQ(static_cast<const LDAPMessageSearchResultDone&>(*message).pagedResultsCookie(), c.cookie) << c.name;
    }
}

TEST(LdapMessageTest, SearchEntriesCarryEveryValueInOrder)
{
    const std::unique_ptr<LDAPMessage> message = LDAPMessage::createFromByteArray(
        bytesFromHex("02 01 02 64 13 04 04 63 6E 3D 61 30 0B 30 09 04 02 63 6E 31 03 04 01 61"));
    ASSERT_NE(message, nullptr);
    // Guards the unchecked cast on the next line.
    ASSERT_EQ(message->protocolOpNumber(), LDAPMessage::SearchResultEntry);
    const LdapSearchResultEntry& entry = static_cast<const LDAPMessageSearchResultEntry&>(*message).entry();
    EXPECT_EQ(entry.objectName(), "cn=a");
    // Stops here on a wrong count, because at(0) on an empty list is out of range.
    ASSERT_EQ(entry.attributes().size(), 1);
    EXPECT_EQ(entry.attributes().at(0).description(), "cn");
    // values() gives the raw octets, whereas stringValues(), used further down, decodes them as
    // UTF-8.
    EXPECT_EQ(entry.attributes().at(0).values(), QList<QByteArray> { "a" });

    // Two attributes, the second with two values, one of them UTF-8.
    const std::unique_ptr<LDAPMessage> multi = LDAPMessage::createFromByteArray(
        bytesFromHex("02 01 02 64 23 04 04 63 6E 3D 61 30 1B 30 09 04 02 63 6E 31 03 04 01 61 30 0E 04 02 73 6E 31 08 "
                     "04 02 C3 A9 04 02 62 63"));
    ASSERT_NE(multi, nullptr);
    const LdapSearchResultEntry& second = static_cast<const LDAPMessageSearchResultEntry&>(*multi).entry();
    ASSERT_EQ(second.attributes().size(), 2);
    // The octets C3 A9 become the single character U+00E9, and the two values keep their order on
    // the wire.
    EXPECT_EQ(second.attributes().at(1).stringValues(), QStringList({ QString(QChar(0x00E9)), "bc" }));
}

TEST(LdapMessageTest, UnreadableResponsesGiveNoObjectOrANullOne)
{
    // Two kinds of failure are told apart. Without an object, the operation is not handled or the
    // outer elements cannot be read; with a null object, the operation was recognised but its
    // content was refused. A null logged field means that the log must stay empty.
    const struct {
        const char* name;
        const char* hex;
        bool hasObject;
        const char* logged;
    } cases[] = {
        { "search reference", "02 01 02 73 05 04 03 6C 3A 2F", false, "Unhandled LDAPMessage: 73 05 04 03 6c 3a 2f" },
        { "extended response", "02 01 00 78 07 0A 01 34 04 00 04 00", false, "Unhandled LDAPMessage:" },
        { "undefined result code", "02 01 01 61 07 0A 01 09 04 00 04 00", true, "Wrong args." },
        { "entry with a broken attribute", "02 01 02 64 09 04 04 63 6E 3D 61 30 01 05", true, nullptr },
        { "message id not an integer", "04 01 01 61 07 0A 01 00 04 00 04 00", false, nullptr },
        { "cut short", "02 01 01 61 07 0A 01 00 04 00", false, nullptr },
        { "empty", "", false, nullptr },
    };
    for (const auto& c : cases) {
        // Created anew for each row, so the count below covers this row alone.
        LogCapture log;
        const std::unique_ptr<LDAPMessage> message = LDAPMessage::createFromByteArray(bytesFromHex(c.hex));
        EXPECT_EQ(message != nullptr, c.hasObject) << c.name;
        if (message != nullptr) {
            EXPECT_TRUE(message->isNull()) << c.name;
            // A null message does not keep the id it arrived with: "undefined result code" has id
            // 1 on the wire, yet -1 is reported. It therefore cannot be matched to its request by
            // id.
            EXPECT_EQ(message->messageId(), -1) << c.name;
            EXPECT_EQ(message->protocolOpNumber(), -1) << c.name;
        }
        if (c.logged != nullptr) {
            // A row may give just the beginning of the line, as "extended response" does. The
            // octets logged for the search reference start at the operation tag 73, after the
            // message id.
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged))) << c.name << log.texts().join('|').toStdString();
        } else {
            EXPECT_EQ(log.count(), 0) << c.name;
        }
    }
}

TEST(LdapPacketTest, TakesOneCompleteMessageAtATime)
{
    // The two zero octets before the 30 are skipped and removed together with the message, which
    // leaves the buffer empty.
    QByteArray buffer = bytesFromHex("00 00 30 03 02 01 05");
    LDAPPacket packet = LDAPPacket::takeFromBuffer(buffer);
    ASSERT_FALSE(packet.isNull());
    EXPECT_EQ(packet.content(), bytesFromHex("02 01 05"));
    EXPECT_TRUE(buffer.isEmpty());

    // Without any 30 in it, a buffer is emptied once it exceeds 1024 octets, which bounds what
    // noise can pile up. At exactly 1024 it is still left alone, as the next case shows.
    QByteArray noSequence(1025, '\x01');
    EXPECT_TRUE(LDAPPacket::takeFromBuffer(noSequence).isNull());
    EXPECT_TRUE(noSequence.isEmpty());
    QByteArray shortNoise(1024, '\x01');
    EXPECT_TRUE(LDAPPacket::takeFromBuffer(shortNoise).isNull());
    EXPECT_EQ(shortNoise.size(), 1024);

    // A whole message then half of the next: the first at once, the second once complete.
    const QByteArray first = bytesFromHex("30 0C 02 01 01 61 07 0A 01 00 04 00 04 00");
    const QByteArray second = bytesFromHex("30 0C 02 01 02 65 07 0A 01 00 04 00 04 00");
    // The buffer now ends with 30 0C 02 01 02 65, a header that announces 12 octets with only four
    // of them present.
    buffer = first + second.first(6);
    EXPECT_EQ(LDAPPacket::takeFromBuffer(buffer).content(), first.sliced(2));
    // A null packet here means "wait", so the six octets must stay in the buffer; otherwise the
    // rest appended below could not complete the message.
    EXPECT_TRUE(LDAPPacket::takeFromBuffer(buffer).isNull());
    buffer += second.sliced(6);
    EXPECT_EQ(LDAPPacket::takeFromBuffer(buffer).content(), second.sliced(2));
    EXPECT_TRUE(buffer.isEmpty());
}

TEST(LdapPacketTest, RefusesMessagesThatCanNeverBeRead)
{
    // Rows with false are not errors: they are unfinished or complete. The size limit counts the
    // header too: 03 FF FF FA is 67108858 octets, and with six header octets that is exactly 64
    // MiB, so the reader waits for more. 04 00 00 01 is 67108865 and is refused from the header
    // alone.
    const struct {
        const char* name;
        QByteArray buffer;
        bool isMalformed;
    } cases[] = {
        { "indefinite length", bytesFromHex("30 80 02 01 01 00 00"), true },
        { "five length octets", bytesFromHex("30 85 00 00 00 00 05 02 01 05"), true },
        { "larger than 64 MiB", bytesFromHex("30 84 04 00 00 01"), true },
        { "exactly 64 MiB minus its header", bytesFromHex("30 84 03 FF FF FA"), false },
        { "three length octets", bytesFromHex("30 83 00 00 03 02 01"), false },
        { "unreadable identifier after the sequence", bytesFromHex("30 03 02 01 05"), false },
    };
    for (const auto& c : cases) {
        // The call removes octets from its argument, and the row is const, so it works on a copy.
        QByteArray buffer = c.buffer;
        bool isMalformed = false;
        // A null packet is demanded of malformed rows only, since the last row holds a complete
        // message and may well give a packet.
        EXPECT_TRUE(LDAPPacket::takeFromBuffer(buffer, &isMalformed).isNull() || !c.isMalformed) << c.name;
        EXPECT_EQ(isMalformed, c.isMalformed) << c.name;
    }
    // A three-octet length is read once the message is complete.
    QByteArray buffer = bytesFromHex("30 83 00 00 03 02 01 05");
    EXPECT_EQ(LDAPPacket::takeFromBuffer(buffer).content(), bytesFromHex("02 01 05"));
}

TEST(LdapValueTypesTest, CodesResultsAndParameters)
{
    LogCapture log;
    LdapResultCode code;
    // The codes have gaps: 9 is refused although it lies between defined values, and 81 is just
    // past 80, the highest one accepted here. Both refusals are logged.
    EXPECT_FALSE(LdapResultCode::fromInt(9, &code));
    EXPECT_FALSE(LdapResultCode::fromInt(81, &code));
    EXPECT_TRUE(log.contains("Unexpected value: 9"));
    EXPECT_TRUE(log.contains("Unexpected value: 81"));
    EXPECT_TRUE(LdapResultCode::fromInt(80, &code));
    EXPECT_EQ(code.name(), "Other");
    EXPECT_EQ(LdapResult(LdapResultCode::InvalidCredentials, QString(), "D").toString(),
        "m_code=InvalidCredentials (49), m_dn=, m_diagnosticMessage=D");
    EXPECT_TRUE(LdapResult().isNull());
    // A default result reads as Other (80), not as Success (0), so an unfilled result cannot pass
    // for a good one.
    EXPECT_EQ(LdapResult().code().toString(), "Other (80)");
    // Negative limits are raised to 0, which in LDAP means that the client asks for no limit.
    const LdapSearchParameters parameters("b", 2, 3, -5, -1, false, {}, {});
    EXPECT_EQ(parameters.sizeLimit(), 0);
    EXPECT_EQ(parameters.timeLimit(), 0);
    EXPECT_EQ(LdapAttribute("x", { bytesFromHex("C3 A9") }).stringValues(), QStringList(QString(QChar(0x00E9))));
}

} // namespace ldap_message_test
