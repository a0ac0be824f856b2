// Every type of the table, each through its own class: read, written back, cloned and
// printed. The bytes come from the class's own writer over its empty message, so no type
// needs a hand-written body here; the per-series tests check the bytes themselves.
#include "AllNetworkMessages.h"

#include "ArgList.h"
#include "FlatSet.h"

#include "TestPrinters.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

namespace every_message_type_test {

using namespace client_server_protocol;

namespace {

#define PELGAR_EVERY_TYPE_IF_HasClass(...) __VA_ARGS__
#define PELGAR_EVERY_TYPE_IF_NoClass(...)

// The empty message of the type's class, or null for a number without one.
std::unique_ptr<NetworkMessage> emptyMessageOf(qint16 type)
{
    switch (type) {
#define PELGAR_EVERY_TYPE_CASE(number, name, kind, compression, classState, ...)                                       \
    PELGAR_EVERY_TYPE_IF_##classState(case number : return std::make_unique<client_server_protocol::name>();)
        PELGAR_NETWORK_MESSAGE_TYPES(PELGAR_EVERY_TYPE_CASE)
#undef PELGAR_EVERY_TYPE_CASE
    default:
        return nullptr;
    }
}

#undef PELGAR_EVERY_TYPE_IF_NoClass
#undef PELGAR_EVERY_TYPE_IF_HasClass

// The message to send through the dispatch: the empty one, except where the class refuses
// its own empty message, as the request whose null meeting time is a failure does.
std::unique_ptr<NetworkMessage> messageToSend(std::unique_ptr<NetworkMessage> empty)
{
    if (empty->type() == NetworkMessageType::SetMeetingDateTimeDurationRequest) {
        ArgList args;
        args.appendInt32(1);
        args.appendInt64(2);
        args.appendByteArray(DateTimeDuration(1700000000000, 3600000).toByteArray());
        return std::make_unique<SetMeetingDateTimeDurationRequest>(SetMeetingDateTimeDurationRequest::fromArgs(args));
    }
    return empty;
}

} // namespace

TEST(EveryMessageTypeTest, EachTypeReadsWritesClonesAndPrintsAsItsOwnClass)
{
    int checked = 0;
    for (const qint16 value : NetworkMessageType::sortedValues()) {
        const NetworkMessageType type(value);
        const QString name = type.name();
        SCOPED_TRACE(name.toStdString());
        std::unique_ptr<NetworkMessage> empty = emptyMessageOf(value);
        if (type.kind() == NetworkMessageType::Kind::NotAMessage) {
            EXPECT_FALSE(empty);
            continue;
        }
        ASSERT_TRUE(empty) << "no class for " << value;
        EXPECT_EQ(empty->type(), type);
        const std::unique_ptr<NetworkMessage> sent = messageToSend(std::move(empty));

        for (const bool compressed : { false, true }) {
            const QByteArray bytes = sent->toByteArray(compressed);
            const std::unique_ptr<NetworkMessage> read(NetworkMessage::createFromByteArray(bytes));
            ASSERT_TRUE(read) << "compressed " << compressed;
            EXPECT_EQ(typeid(*read), typeid(*sent));
            EXPECT_EQ(read->type(), type);
            EXPECT_FALSE(read->isNull());
            // What was read writes the same list that was sent.
            EXPECT_EQ(read->toArgs().toByteArray(), sent->toArgs().toByteArray());

            const std::unique_ptr<NetworkMessage> clone(read->clone());
            ASSERT_TRUE(clone);
            EXPECT_EQ(typeid(*clone), typeid(*read));
            EXPECT_EQ(clone->toString(), read->toString());
            EXPECT_EQ(clone->toByteArray(compressed), read->toByteArray(compressed));
            EXPECT_TRUE(read->toString().startsWith(name + QLatin1Char('['))) << read->toString().toStdString();
        }
        ++checked;
    }
    // Every type but the two numbers that name no message.
    EXPECT_EQ(checked, NetworkMessageType::sortedValues().size() - 2);
}

} // namespace every_message_type_test
