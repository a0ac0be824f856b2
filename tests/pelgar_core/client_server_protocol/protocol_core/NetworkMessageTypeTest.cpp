/*
 * Checks the table of message types: how numbers become types, how types are named, which may be
 * compressed, and how requests, responses and error responses belong together. Several tests walk
 * the whole table through allTypes(), so a type added to it or taken from it shifts the fixed
 * totals here, such as 297 types and 125 requests. Two ways lead from a number to a type:
 * fromInt() turns an undefined number into Unknown and logs it, while the constructor keeps the
 * number as given.
 */
#include "NetworkMessageType.h"

#include "FlatSet.h"

#include "LogCapture.h"
#include "TestPrinters.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QSet>

using client_server_protocol::NetworkMessageType;

namespace {

using Kind = NetworkMessageType::Kind;

// The order is that of sortedValues(), ascending; the comparison with the list of uncompressible
// types relies on it.
QList<NetworkMessageType> allTypes()
{
    QList<NetworkMessageType> types;
    for (const qint16 value : NetworkMessageType::sortedValues()) {
        types.append(NetworkMessageType(value));
    }
    return types;
}

// Linear search by exact name. A name that is not found gives Unknown, number 0, which cannot
// equal the number expected of a response, so a missing one fails the pairing test.
NetworkMessageType typeNamed(const QString& name)
{
    for (const NetworkMessageType& type : allTypes()) {
        if (type.name() == name) {
            return type;
        }
    }
    return NetworkMessageType::Unknown;
}

} // namespace

TEST(NetworkMessageTypeTest, FromIntOfDefinedAndUndefinedNumbers)
{
    struct Case {
        int number;
        qint16 expected;
        QString log; // empty: no log line
    };
    // 5 lies in a gap of the table and 381 just past 380; 0 is defined, so it gives Unknown
    // without a log line. 65535 would be -1 as a qint16, yet the log must show 65535, so the
    // number has to be checked before it is narrowed.
    const QList<Case> cases {
        { 0, NetworkMessageType::Unknown, {} },
        { 1, NetworkMessageType::HandshakeRequest, {} },
        { 6, NetworkMessageType::InitConnectionResponse, {} },
        { 78, NetworkMessageType::InitConnectionRequest, {} },
        { 380, NetworkMessageType::VideoFrameEvent, {} },
        { 32512, NetworkMessageType::NetworkMessageWithCompressedArgsDataMark, {} },
        { 5, NetworkMessageType::Unknown, "Unexpected value: 5" },
        { -1, NetworkMessageType::Unknown, "Unexpected value: -1" },
        { 381, NetworkMessageType::Unknown, "Unexpected value: 381" },
        { 65535, NetworkMessageType::Unknown, "Unexpected value: 65535" },
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(NetworkMessageType::fromInt(c.number).value(), c.expected) << c.number;
        // The whole list is compared, so an undefined number must log exactly one critical line
        // and a defined one none.
        EXPECT_EQ(log.texts(QtCriticalMsg), c.log.isEmpty() ? QStringList() : QStringList { c.log }) << c.number;
    }
    EXPECT_EQ(NetworkMessageType(NetworkMessageType::InitConnectionRequest).value(), 78);
}

TEST(NetworkMessageTypeTest, NamesAsTheTableSpellsThem)
{
    const QList<std::pair<qint16, QString>> cases {
        { 0, "Unknown" },
        { 2, "HandshakeResponse" },
        { 46, "AttachmentChecksumCalculationProgressBroadcast" },
        { 135, "NotifyScreenSharingFinishedCommand" },
        { 223, "SetVoIPDeviceTokenRequest" },
        { 304, "ForceUserToChangeItsPasswordRequest" },
        { 377, "TextMessagesInRoomResponse" },
        { 32512, "NetworkMessageWithCompressedArgsDataMark" },
    };
    for (const auto& [value, name] : cases) {
        LogCapture log;
        EXPECT_EQ(NetworkMessageType(value).name(), name);
        EXPECT_EQ(log.count(), 0);
    }
    // 12 and -2 are undefined, but the constructor keeps them, and name() then falls back to the
    // digits and logs them in quotes.
    for (const auto& [value, text] : QList<std::pair<qint16, QString>> { { 12, "12" }, { -2, "-2" } }) {
        LogCapture log;
        EXPECT_EQ(NetworkMessageType(value).name(), text);
        EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { QStringLiteral("Unexpected m_value: \"%1\"").arg(text) });
    }
}

TEST(NetworkMessageTypeTest, ExactlyThirteenTypesOfMediaAreNotCompressible)
{
    QList<qint16> plain;
    for (const NetworkMessageType& type : allTypes()) {
        if (!type.isCompressible()) {
            plain.append(type.value());
        }
    }
    // An exact match in ascending order, so a new uncompressible type has to be entered here at
    // its numeric place. An undefined number such as 12 counts as compressible.
    EXPECT_EQ(plain, (QList<qint16> { 20, 51, 132, 161, 162, 163, 165, 176, 209, 245, 247, 378, 380 }));
    EXPECT_TRUE(NetworkMessageType(379).isCompressible());
    EXPECT_TRUE(NetworkMessageType(12).isCompressible());
    EXPECT_TRUE(NetworkMessageType(NetworkMessageType::Unknown).isCompressible());
}

TEST(NetworkMessageTypeTest, SortedValuesHoldEveryTypeOnceAscending)
{
    const FlatSet<qint16>& values = NetworkMessageType::sortedValues();
    // The same address twice: callers share one set instead of getting a copy per call.
    EXPECT_EQ(&values, &NetworkMessageType::sortedValues());
    ASSERT_EQ(values.size(), 297);
    EXPECT_EQ(values.list().mid(0, 7), (QList<qint16> { 0, 1, 2, 3, 4, 6, 7 }));
    EXPECT_EQ(values.list().mid(294), (QList<qint16> { 379, 380, 32512 }));
    QSet<QString> names;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0) {
            EXPECT_LT(values.list().at(i - 1), values.list().at(i));
        }
        const NetworkMessageType type(values.list().at(i));
        names.insert(type.name());
        // Started after name(), so that only fromInt() is held to silence.
        LogCapture log;
        EXPECT_EQ(NetworkMessageType::fromInt(type.value()), type);
        EXPECT_EQ(log.count(), 0);
    }
    // As many names as values means that no two types share a name, which typeNamed() needs to be
    // unambiguous.
    EXPECT_EQ(names.size(), 297);

    // The set of a list normalises it.
    EXPECT_EQ(FlatSet<qint16>(QList<qint16> { 5, 3, 5, -1, 3 }).list(), (QList<qint16> { -1, 3, 5 }));
}

// Every request has its response, named like it and numbered one higher; only
// InitConnectionRequest (78) is answered by 6.
TEST(NetworkMessageTypeTest, KindsPairEveryRequestWithItsResponse)
{
    QMap<Kind, int> countByKind;
    for (const NetworkMessageType& type : allTypes()) {
        ++countByKind[type.kind()];
        const QString name = type.name();
        if (type.kind() != Kind::Request) {
            continue;
        }
        // chopped(7) below cuts off the seven letters of Request, so HandshakeRequest leads to
        // HandshakeResponse; any other ending would be cut in the wrong place.
        ASSERT_TRUE(name.endsWith(QLatin1String("Request"))) << name.toStdString();
        const NetworkMessageType response = typeNamed(name.chopped(7) + QStringLiteral("Response"));
        EXPECT_EQ(response.kind(), Kind::Response) << name.toStdString();
        const int expected = type == NetworkMessageType::InitConnectionRequest ? 6 : type.value() + 1;
        EXPECT_EQ(response.value(), expected) << name.toStdString();
    }
    // The six totals add up to 297, so no type falls outside these kinds.
    EXPECT_EQ(countByKind.value(Kind::Request), 125);
    EXPECT_EQ(countByKind.value(Kind::Response), 125);
    EXPECT_EQ(countByKind.value(Kind::Event), 39);
    EXPECT_EQ(countByKind.value(Kind::Broadcast), 3);
    EXPECT_EQ(countByKind.value(Kind::Command), 3);
    EXPECT_EQ(countByKind.value(Kind::NotAMessage), 2);
    EXPECT_EQ(NetworkMessageType(5).kind(), Kind::NotAMessage);
}

// Sixty request types are answered by their own response when refused.
TEST(NetworkMessageTypeTest, ErrorResponsesOfRefusedRequests)
{
    int withErrorResponse = 0;
    for (const NetworkMessageType& type : allTypes()) {
        const NetworkMessageType errorResponse = type.errorResponseType();
        // Unknown stands for having no error response of its own.
        if (errorResponse == NetworkMessageType::Unknown) {
            continue;
        }
        ++withErrorResponse;
        EXPECT_EQ(type.kind(), Kind::Request);
        EXPECT_EQ(errorResponse.name(), type.name().chopped(7) + QStringLiteral("Response"));
    }
    EXPECT_EQ(withErrorResponse, 60);
    // Paired by name and not by number: 78 leads to 6 here too.
    EXPECT_EQ(NetworkMessageType(NetworkMessageType::InitConnectionRequest).errorResponseType(),
        NetworkMessageType::InitConnectionResponse);
    for (const qint16 without : { 90, 105, 107, 120, 364, 366, 368, 370, 99 }) {
        EXPECT_EQ(NetworkMessageType(without).errorResponseType(), NetworkMessageType::Unknown) << without;
    }
}
