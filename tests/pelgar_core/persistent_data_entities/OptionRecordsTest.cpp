/*
 * Checks how server option records turn into ArgList bytes and back, what they log on unreadable
 * input, and how they print. A parameterised test puts seven record types through the same null,
 * empty and garbage inputs; later tests use hand-built lists that are too short, too long or hold
 * an item of the wrong type. A missing or mistyped item is expected to give a null record and one
 * critical message, whereas extra items at the end are ignored. An unreadable field mapping inside
 * the directory options is the exception, since only the mapping is lost. Each LogCapture must
 * exist before the read it observes, and is cleared between stages that share it.
 */
#include "DirectoryFieldMapping.h"
#include "DirectoryServerOptions.h"
#include "PushNotificationOptions.h"
#include "SelfSignedSslCertificateOptions.h"
#include "ServerSslOptions.h"
#include "SmtpServerOptions.h"
#include "UserSelfRegistrationOptions.h"
#include "WebApiAccessToken.h"

#include "ArgList.h"

#include "LogCapture.h"
#include "TestPrinters.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Gives -1 for bytes that are no list, which keeps them apart from a readable list without items.
// Empty bytes count as such a list and give 0.
qint64 itemCount(const QByteArray& bytes)
{
    ArgList list;
    return ArgList::fromByteArray(bytes, &list) ? list.count() : -1;
}

// The text names the type of each item as well as its value, as in UInt16:587, so a test can see
// how a member is stored.
QString listText(const QByteArray& bytes)
{
    ArgList list;
    return ArgList::fromByteArray(bytes, &list) ? list.toString() : QStringLiteral("not a list");
}

// What one record does with its null state and with empty bytes.
struct NullCase {
    // Also used as the test name suffix, where gtest accepts only ASCII letters, digits and
    // underscores and wants each name to be unique.
    const char* name;
    std::function<QByteArray()> nullBytes;
    // Reads bytes; gives the result's null state and the bytes it writes back.
    std::function<std::pair<bool, QByteArray>(const QByteArray&)> readAndWrite;
    qint64 nullItems; // 0: the null record writes empty bytes
    QString emptyBytesLog; // empty: empty bytes read silently as the null record
    // The single critical message expected for the byte FF.
    QString garbageLog;
};

// gtest finds this through the argument's namespace and prints the name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const NullCase& c, std::ostream* os)
{
    *os << c.name;
}

// Binds one record type into a NullCase. Record needs a default constructor, toByteArray(), a
// static fromByteArray() and isNull(). The default garbage message is the one for bytes that are
// no list; a record with its own wording passes another.
template <typename Record>
NullCase nullCase(const char* name, qint64 nullItems, const char* emptyBytesLog,
    const char* garbageLog = "\"Cannot create ArgList from QByteArray\"")
{
    return NullCase { name, [] { return Record().toByteArray(); },
        [](const QByteArray& bytes) {
            const Record record = Record::fromByteArray(bytes);
            return std::make_pair(record.isNull(), record.toByteArray());
        },
        nullItems, QString::fromLatin1(emptyBytesLog), QString::fromLatin1(garbageLog) };
}

class OptionRecordNullTest : public testing::TestWithParam<NullCase> { };

TEST_P(OptionRecordNullTest, NullStateAndEmptyBytes)
{
    const NullCase& c = GetParam();
    const QByteArray nullBytes = c.nullBytes();
    // For a record that writes nothing both checks agree on zero: empty bytes read as a list of 0
    // items and isEmpty() holds.
    EXPECT_EQ(itemCount(nullBytes), c.nullItems);
    EXPECT_EQ(nullBytes.isEmpty(), c.nullItems == 0);

    // Starts only after the null bytes were made, so the expected messages come from reading
    // alone.
    LogCapture log;
    EXPECT_TRUE(c.readAndWrite(QByteArray()).first);
    EXPECT_EQ(log.texts(QtCriticalMsg), c.emptyBytesLog.isEmpty() ? QStringList() : QStringList { c.emptyBytesLog });

    // A null record that writes its members reads back as a record that is not null with
    // the same members; one that writes empty bytes reads back as null.
    if (c.nullItems > 0) {
        log.clear();
        // Reading and writing again must give the same bytes, which shows that no member changed
        // although the null state did.
        const auto [isNull, written] = c.readAndWrite(nullBytes);
        EXPECT_FALSE(isNull);
        EXPECT_EQ(written, nullBytes);
        EXPECT_EQ(log.count(), 0);
    }

    log.clear();
    // The explicit length makes this exactly one byte. Every record must come back null here,
    // including those whose null form is a full list.
    EXPECT_TRUE(c.readAndWrite(QByteArray("\xFF", 1)).first);
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { c.garbageLog });
}

// The counts are the items a null record writes. Where that is more than 0, empty bytes lack the
// first item, so the message names index 0 and the type of the first member: a string for SMTP, a
// bool for the other three. WebApiAccessToken writes nothing when null yet still logs on empty
// bytes, with the same text as for garbage.
INSTANTIATE_TEST_SUITE_P(Records, OptionRecordNullTest,
    testing::Values(nullCase<DirectoryServerOptions>("DirectoryServerOptions", 0, ""),
        nullCase<SelfSignedSslCertificateOptions>("SelfSignedSslCertificateOptions", 0, ""),
        nullCase<SmtpServerOptions>("SmtpServerOptions", 8, "\"Cannot read QString by index 0\""),
        nullCase<ServerSslOptions>("ServerSslOptions", 4, "\"Cannot read bool by index 0\""),
        nullCase<PushNotificationOptions>("PushNotificationOptions", 1, "\"Cannot read bool by index 0\""),
        nullCase<UserSelfRegistrationOptions>("UserSelfRegistrationOptions", 2, "\"Cannot read bool by index 0\""),
        nullCase<WebApiAccessToken>("WebApiAccessToken", 0, "Wrong args", "Wrong args")),
    [](const testing::TestParamInfo<NullCase>& paramInfo) { return std::string(paramInfo.param.name); });

// Fields print in ascending key order, from Title as 1 to PostalAddresses as 13 and then
// UserAvatar as 17. A field without an attribute still prints, with nothing after the equals sign.
const QString kDefaultMappingText = QStringLiteral(
    "DirectoryFieldMapping[Title=, FirstName=givenName, MiddleName=initials, LastName=sn, Nickname=displayName, "
    "DateOfBirth=, JobTitle=title, JobDepartment=department, JobDescription=, PhoneNumbers=telephoneNumber, "
    "EmailAddresses=mail, SocialProfileUrls=, PostalAddresses=streetAddress, UserAvatar=thumbnailPhoto]");

// The mapping tests derive their expected texts from this one by replacing a field or cutting the
// front, so its spelling and separators matter beyond direct comparisons.
const QString kUnmappedText = QStringLiteral(
    "DirectoryFieldMapping[Title=, FirstName=, MiddleName=, LastName=, Nickname=, DateOfBirth=, JobTitle=, "
    "JobDepartment=, JobDescription=, PhoneNumbers=, EmailAddresses=, SocialProfileUrls=, PostalAddresses=, "
    "UserAvatar=]");

// Secrets print as their sizes only; everything else in full.
TEST(OptionRecordsTest, TextForms)
{
    // The flags, port and interval all differ from the defaults, so a member that kept its default
    // would show in the text.
    const DirectoryServerOptions directory(true, HostPort(QStringLiteral("ldap.example.com"), 389), false,
        QStringLiteral("cn=admin"), QStringLiteral("s3cret!!"), QStringLiteral("dc=example"), QStringLiteral("uid"),
        false, 60000, DirectoryFieldMapping());
    // Adjacent literals join before the + applies, so the long texts need only one QString
    // operand. The two push rows differ because the defaults enable notifications, while a null
    // record writes its flag as false and reads back as a disabled record that is not null.
    const struct {
        QString actual;
        QString expected;
    } cases[] = {
        { DirectoryServerOptions::defaultOptions().toString(),
            "DirectoryServerOptions[m_isDirectoryServerEnabled=false, m_hostPort=HostPort[m_host=, m_port=636], "
            "m_isSslEnabled=true, m_adminDn=, m_adminPassword.size()=0, m_baseDnForUserAuth=, "
            "m_attrNameForUserAuth=, m_isUserSyncEnabled=true, m_userSyncIntervalInMillis=3600000, "
            "m_fieldMapping="
                + kDefaultMappingText + "]" },
        { directory.toString(),
            "DirectoryServerOptions[m_isDirectoryServerEnabled=true, "
            "m_hostPort=HostPort[m_host=ldap.example.com, m_port=389], m_isSslEnabled=false, m_adminDn=cn=admin, "
            "m_adminPassword.size()=8, m_baseDnForUserAuth=dc=example, m_attrNameForUserAuth=uid, "
            "m_isUserSyncEnabled=false, m_userSyncIntervalInMillis=60000, m_fieldMapping="
                + kUnmappedText + "]" },
        { DirectoryServerOptions().toString(), "DirectoryServerOptions[Null]" },
        { SmtpServerOptions(QStringLiteral("smtp.example.com"), 465, QStringLiteral("mailer"), QStringLiteral("pw12"),
              QStringLiteral("noreply@example.com"), QStringLiteral("Pelgar"), true, false)
                .toString(),
            "SmtpServerOptions[m_smtpServerHost=smtp.example.com, m_smtpServerPort=465, m_userName=mailer, "
            "m_password.size()=4, m_senderEmail=noreply@example.com, m_senderDisplayName=Pelgar, "
            "m_useSmtpsProtocol=true, m_isUnencryptedSmtpConnectionAllowed=false]" },
        { ServerSslOptions(true, QStringLiteral("CERT"), QStringLiteral("PRIVATEKEY"), QStringLiteral("pass"))
                .toString(),
            "ServerSslOptions[m_isUseCaCertificateForSsl=true, m_caCertificateInPem=CERT, "
            "m_caCertificatePrivateKey.size()=10, m_privateKeyPassword.size()=4]" },
        { SelfSignedSslCertificateOptions(QByteArray(900, 'c'), QByteArray(300, 'k')).toString(),
            "SelfSignedSslCertificateOptions[m_caCertificateInPem.size()=900, m_privateKeyInPem.size()=300]" },
        { PushNotificationOptions::defaultOptions().toString(),
            "PushNotificationOptions[m_isPushNotificationsEnabled=true]" },
        { PushNotificationOptions::fromByteArray(PushNotificationOptions().toByteArray()).toString(),
            "PushNotificationOptions[m_isPushNotificationsEnabled=false]" },
        { UserSelfRegistrationOptions::defaultOptions().toString(),
            "UserSelfRegistrationOptions[m_isUserSelfRegistrationEnabled=false, m_isEmailVerificationRequired=false]" },
        { SmtpServerOptions().toString(), "SmtpServerOptions[Null]" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(OptionRecordsTest, DefaultsAndFlagsAreByteExact)
{
    // A Bool takes two bytes, of which the second holds the flag: 0101 is true and 0100 is false.
    // Two flags simply follow each other, as in 0101 0100 for true and false; fromHex skips the
    // space.
    EXPECT_EQ(PushNotificationOptions::defaultOptions().toByteArray(), QByteArray::fromHex("0101"));
    EXPECT_EQ(PushNotificationOptions().toByteArray(), QByteArray::fromHex("0100"));
    EXPECT_EQ(UserSelfRegistrationOptions(true, false).toByteArray(), QByteArray::fromHex("0101 0100"));
    EXPECT_FALSE(UserSelfRegistrationOptions::defaultOptions().isNull());
    EXPECT_FALSE(ServerSslOptions::defaultOptions().isNull());
    // The default record is not null and the other one is, yet their bytes are equal. The null
    // state is therefore not stored and cannot be recovered by reading.
    EXPECT_EQ(ServerSslOptions::defaultOptions().toByteArray(), ServerSslOptions().toByteArray());

    LogCapture log;
    const SmtpServerOptions smtp = SmtpServerOptions::fromByteArray(SmtpServerOptions::defaultOptions().toByteArray());
    EXPECT_FALSE(smtp.isNull());
    EXPECT_EQ(smtp.smtpServerPort(), 587);
    // The port must be stored as a UInt16 item, because the reader rejects other integer types
    // even when the value would fit.
    EXPECT_TRUE(listText(SmtpServerOptions::defaultOptions().toByteArray()).contains(QStringLiteral("UInt16:587")));

    const QByteArray directoryBytes = DirectoryServerOptions::defaultOptions().toByteArray();
    // The constructor takes ten values, but the host and port go out as two separate items, which
    // makes eleven.
    EXPECT_EQ(itemCount(directoryBytes), 11);
    const DirectoryServerOptions directory = DirectoryServerOptions::fromByteArray(directoryBytes);
    EXPECT_EQ(directory.toString(), DirectoryServerOptions::defaultOptions().toString());
    EXPECT_EQ(directory.toByteArray(), directoryBytes);
    // The default host is empty, so this shows that an empty host does not turn the host and port
    // pair into a null one.
    EXPECT_FALSE(directory.hostPort().isNull());
    EXPECT_EQ(log.count(), 0);
}

// Builds a list from the first items of a valid directory record, so a test can cut it short or
// add one item too many. The count must lie between 0 and 12, since the loop indexes the table
// without a check. Eleven items make a complete record and the twelfth is surplus.
QByteArray directoryList(int items, const QByteArray& mapping = DirectoryFieldMapping::defaultMapping().toByteArray())
{
    ArgList list;
    // The order of the table is the stored order, so the index in a log message is also the index
    // here: 10 is the mapping.
    const std::function<void()> appenders[] = {
        [&] { list.appendBool(true); },
        [&] { list.appendString(QStringLiteral("ldap")); },
        [&] { list.appendUInt16(636); },
        [&] { list.appendBool(true); },
        [&] { list.appendString(QStringLiteral("cn=admin")); },
        [&] { list.appendString(QStringLiteral("pw")); },
        [&] { list.appendString(QStringLiteral("dc=x")); },
        [&] { list.appendString(QStringLiteral("uid")); },
        [&] { list.appendBool(false); },
        [&] { list.appendInt64(5000); },
        [&] { list.appendByteArray(mapping); },
        [&] { list.appendInt32(12); },
    };
    for (int i = 0; i < items; ++i) {
        appenders[i]();
    }
    return list.toByteArray();
}

TEST(DirectoryServerOptionsTest, ItemCountAndBadMapping)
{
    LogCapture log;
    // Ten items end just before the mapping at index 10. A missing mapping makes the whole record
    // null, unlike one that is present but unreadable.
    EXPECT_TRUE(DirectoryServerOptions::fromByteArray(directoryList(10)).isNull());
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { "\"Cannot read QByteArray by index 10\"" });

    log.clear();
    const DirectoryServerOptions twelve = DirectoryServerOptions::fromByteArray(directoryList(12));
    EXPECT_FALSE(twelve.isNull());
    // The surplus Int32 is dropped on reading, so writing again gives the eleven items only.
    EXPECT_EQ(twelve.toByteArray(), directoryList(11));
    EXPECT_EQ(twelve.hostPort().host(), QStringLiteral("ldap"));
    EXPECT_EQ(twelve.userSyncIntervalInMillis(), 5000);
    EXPECT_EQ(log.count(), 0);

    // An unreadable mapping costs the mapping only.
    const DirectoryServerOptions badMapping = DirectoryServerOptions::fromByteArray(directoryList(11, "\xFF"));
    // The other members survive, and the mapping falls back to one with no attribute names, not to
    // the default mapping.
    EXPECT_FALSE(badMapping.isNull());
    EXPECT_EQ(badMapping.adminPassword(), QStringLiteral("pw"));
    EXPECT_EQ(badMapping.fieldMapping().toString(), kUnmappedText);
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { "\"Cannot create ArgList from QByteArray\"" });

    // An empty host still makes a HostPort that is not null.
    const DirectoryServerOptions emptyHost = DirectoryServerOptions::fromByteArray(
        DirectoryServerOptions(false, HostPort(), false, {}, {}, {}, {}, false, 0, DirectoryFieldMapping())
            .toByteArray());
    EXPECT_FALSE(emptyHost.hostPort().isNull());
    EXPECT_EQ(emptyHost.hostPort().port(), 0);
}

// Writes each pair as an Int16 key followed by its name, in the given order. Keys are not checked,
// which lets the tests store codes such as 14 and 99 that a default mapping does not hold.
QByteArray mappingList(const QList<std::pair<qint16, QString>>& pairs)
{
    ArgList list;
    for (const auto& [key, name] : pairs) {
        list.appendInt16(key);
        list.appendString(name);
    }
    return list.toByteArray();
}

TEST(DirectoryFieldMappingTest, DefaultMapping)
{
    const DirectoryFieldMapping& mapping = DirectoryFieldMapping::defaultMapping();
    EXPECT_EQ(mapping.toString(), kDefaultMappingText);
    EXPECT_EQ(mapping.attributeName(UserPropertyKey::LastName), QStringLiteral("sn"));
    EXPECT_TRUE(mapping.attributeName(UserPropertyKey::Title).isEmpty());
    // Asking for a key outside the mappable ones gives an empty name, the same answer as for a
    // mappable field without an attribute.
    EXPECT_TRUE(mapping.attributeName(UserPropertyKey::PersonalGlobalPermissions).isEmpty());

    ArgList list;
    ASSERT_TRUE(ArgList::fromByteArray(mapping.toByteArray(), &list));
    // Fourteen fields with two items each give 28. Fields without an attribute are written too,
    // with an empty name.
    ASSERT_EQ(list.count(), 28);
    QList<qint16> keys;
    // Keys sit at the even indexes and names at the odd ones, hence the step of two.
    for (qint64 i = 0; i < list.count(); i += 2) {
        qint16 key = 0;
        EXPECT_TRUE(list.getInt16(i, &key));
        keys.append(key);
    }
    EXPECT_EQ(keys, (QList<qint16> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 17 }));

    // This order is separate from the stored one: the name parts come first, then the title and
    // the avatar, while the bytes go by ascending key.
    QList<int> mappable;
    for (const UserPropertyKey& key : DirectoryFieldMapping::mappableKeys()) {
        mappable.append(key.value());
    }
    EXPECT_EQ(mappable, (QList<int> { 2, 3, 4, 1, 17, 5, 6, 7, 8, 9, 10, 11, 12, 13 }));
}

TEST(DirectoryFieldMappingTest, Reading)
{
    ArgList stringFirst;
    stringFirst.appendString(QStringLiteral("initials"));
    // One complete pair followed by a key whose name is missing at index 3. The expected text has
    // no names at all, so a broken end also discards the good pair before it.
    ArgList keyWithoutName;
    keyWithoutName.appendInt16(3);
    keyWithoutName.appendString(QStringLiteral("initials"));
    keyWithoutName.appendInt16(4);
    // Entries sort by key whatever the input order. Key 14 therefore prints after PostalAddresses
    // (13) and before UserAvatar (17), and 99 turns into the undefined key 0, ahead of Title. The
    // prefix up to and including the bracket is 22 characters long, so mid(22) leaves just the
    // fields. replace() changes its string in place, which is why it works on a copy of the
    // constant.
    const struct {
        const char* name;
        QByteArray bytes;
        QString expectedText;
        QStringList expectedLog;
    } cases[] = {
        { "OnePairFillsTheRest", mappingList({ { 3, "initials" } }),
            QString(kUnmappedText).replace("MiddleName=,", "MiddleName=initials,"), {} },
        { "Empty", QByteArray(), kUnmappedText, {} },
        { "NotMappableKeyIsKept", mappingList({ { 14, "perm" } }),
            QString(kUnmappedText).replace("PostalAddresses=,", "PostalAddresses=, PersonalGlobalPermissions=perm,"),
            {} },
        { "UndefinedKeyComesFirst", mappingList({ { 99, "x" } }),
            "DirectoryFieldMapping[Undefined=x, " + kUnmappedText.mid(22), { "Unexpected intValue: 99" } },
        { "StringFirst", stringFirst.toByteArray(), kUnmappedText, { "\"Cannot read qint16 by index 0\"" } },
        { "KeyWithoutName", keyWithoutName.toByteArray(), kUnmappedText, { "\"Cannot read QString by index 3\"" } },
        { "NoList", QByteArray("\xFF", 1), kUnmappedText, { "\"Cannot create ArgList from QByteArray\"" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const DirectoryFieldMapping mapping = DirectoryFieldMapping::fromByteArray(c.bytes);
        EXPECT_EQ(mapping.toString(), c.expectedText);
        EXPECT_EQ(log.texts(QtCriticalMsg), c.expectedLog);
    }
    // The undefined key is written back first, as key 0.
    QByteArray bytes;
    {
        // Catches the expected message about key 99 while the bytes are made; the checks that
        // follow concern only the bytes.
        LogCapture log;
        bytes = DirectoryFieldMapping::fromByteArray(mappingList({ { 99, "x" } })).toByteArray();
    }
    ArgList list;
    // Starts at a value that is neither 0 nor 99, so a failed read cannot pass for the undefined
    // key.
    qint16 firstKey = -1;
    ASSERT_TRUE(ArgList::fromByteArray(bytes, &list));
    EXPECT_TRUE(list.getInt16(0, &firstKey));
    EXPECT_EQ(firstKey, 0);
    // The fourteen mappable fields and the undefined one make 15 pairs.
    EXPECT_EQ(list.count(), 30);
}

TEST(SmtpServerOptionsTest, Reading)
{
    // Umlauts and a dash show that text outside ASCII survives the round trip, and the two flags
    // differ so that swapping them would be noticed.
    const SmtpServerOptions options(QStringLiteral("smtp.bücher.de"), 25, QStringLiteral("jürgen"),
        QStringLiteral("pässwort"), QStringLiteral("jürgen@bücher.de"), QStringLiteral("Bücher – Post"), false, true);
    LogCapture log;
    const SmtpServerOptions read = SmtpServerOptions::fromByteArray(options.toByteArray());
    EXPECT_EQ(read.smtpServerHost(), options.smtpServerHost());
    EXPECT_EQ(read.userName(), options.userName());
    EXPECT_EQ(read.password(), options.password());
    EXPECT_EQ(read.senderEmail(), options.senderEmail());
    EXPECT_EQ(read.senderDisplayName(), options.senderDisplayName());
    EXPECT_TRUE(read.isUnencryptedSmtpConnectionAllowed());
    // Also covers the port and the first flag, which have no check of their own above.
    EXPECT_EQ(read.toByteArray(), options.toByteArray());

    ArgList nine;
    ASSERT_TRUE(ArgList::fromByteArray(options.toByteArray(), &nine));
    nine.appendInt8(1);
    EXPECT_EQ(SmtpServerOptions::fromByteArray(nine.toByteArray()).toByteArray(), options.toByteArray());
    EXPECT_EQ(log.count(), 0);

    // The value 25 would fit into 16 bits, but an Int32 item is not converted. Reading stops at
    // that item, so the missing ones after it add no further messages.
    ArgList int32Port;
    int32Port.appendString(QStringLiteral("host"));
    int32Port.appendInt32(25);
    EXPECT_TRUE(SmtpServerOptions::fromByteArray(int32Port.toByteArray()).isNull());
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { "\"Cannot read quint16 by index 1\"" });
}

TEST(OptionRecordsTest, WrongItems)
{
    // Each list breaks one rule: a wrong first type, a missing second item, or a string where a
    // byte array is due.
    ArgList int8Only;
    int8Only.appendInt8(1);
    ArgList oneBool;
    oneBool.appendBool(true);
    ArgList certAndString;
    certAndString.appendByteArray("CERT");
    certAndString.appendString(QStringLiteral("KEY"));
    const struct {
        const char* name;
        // Delays the read until the loop has created its LogCapture; a read in the table itself
        // would log before anything was listening.
        std::function<bool()> readIsNull;
        QString expectedLog;
    } cases[] = {
        { "PushInt8", [&] { return PushNotificationOptions::fromByteArray(int8Only.toByteArray()).isNull(); },
            "\"Cannot read bool by index 0\"" },
        { "SelfRegistrationOneBool",
            [&] { return UserSelfRegistrationOptions::fromByteArray(oneBool.toByteArray()).isNull(); },
            "\"Cannot read bool by index 1\"" },
        { "SelfSignedKeyAsString",
            [&] { return SelfSignedSslCertificateOptions::fromByteArray(certAndString.toByteArray()).isNull(); },
            "\"Cannot read QByteArray by index 1\"" },
        { "ServerSslOneBool", [&] { return ServerSslOptions::fromByteArray(oneBool.toByteArray()).isNull(); },
            "\"Cannot read QString by index 1\"" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_TRUE(c.readIsNull());
        EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { c.expectedLog });
    }
}

TEST(OptionRecordsTest, ExtraItemsAreIgnored)
{
    LogCapture log;
    // The first two flags are the record's own. The third is false, so a reader that took the last
    // items instead would fail the checks below.
    ArgList threeBools;
    for (const bool value : { true, true, false }) {
        threeBools.appendBool(value);
    }
    const UserSelfRegistrationOptions registration
        = UserSelfRegistrationOptions::fromByteArray(threeBools.toByteArray());
    EXPECT_TRUE(registration.isUserSelfRegistrationEnabled());
    EXPECT_TRUE(registration.isEmailVerificationRequired());

    // Two empty arrays are still written as two items, so the record reads back as not null,
    // whereas a default one writes nothing and stays null.
    const SelfSignedSslCertificateOptions empty { QByteArray(), QByteArray() };
    EXPECT_EQ(itemCount(empty.toByteArray()), 2);
    EXPECT_FALSE(SelfSignedSslCertificateOptions::fromByteArray(empty.toByteArray()).isNull());

    // Each text is different, so a swap of key and password would be noticed.
    const ServerSslOptions ssl(true, QStringLiteral("C"), QStringLiteral("K"), QStringLiteral("P"));
    const ServerSslOptions sslRead = ServerSslOptions::fromByteArray(ssl.toByteArray());
    EXPECT_TRUE(sslRead.isUseCaCertificateForSsl());
    EXPECT_EQ(sslRead.caCertificatePrivateKey(), QStringLiteral("K"));
    EXPECT_EQ(sslRead.privateKeyPassword(), QStringLiteral("P"));
    EXPECT_EQ(log.count(), 0);
}

} // namespace
