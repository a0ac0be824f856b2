#pragma once

#include "ArgList.h"
#include "NetworkMessage.h"
#include "ResponseError.h"

#include "HandBuiltItems.h"
#include "LogCapture.h"
#include "TestPrinters.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>

// One table row per message body: items written by hand, read through the protocol's
// reader into their class, printed, and written back; or refused with the reader's log.
namespace message_testing {

using client_server_protocol::NetworkMessage;
using client_server_protocol::NetworkMessageType;
using client_server_protocol::ResponseError;

inline QString noError()
{
    return QStringLiteral("m_error=ResponseError[m_errorCode.name()=NoError, m_errorText=]");
}

// The error item of a response: empty for NoError.
inline QByteArray errorItem(const ResponseError& error = ResponseError())
{
    return hand_built_items::byteArray(error.toByteArray());
}

struct Read {
    std::unique_ptr<NetworkMessage> message;
    QStringList log;
};

inline Read readBody(NetworkMessageType::Value type, const QByteArray& body)
{
    LogCapture log;
    Read read;
    read.message.reset(NetworkMessage::createFromByteArray(hand_built_items::littleEndian<qint16>(type) + body));
    read.log = log.texts(QtCriticalMsg);
    return read;
}

struct Case {
    const char* what;
    NetworkMessageType::Value type;
    QByteArray body;
    QString text; // empty: refused, and the protocol's own line follows the log given
    QStringList log = {};
    // What is written back when it differs from what was read.
    std::optional<QByteArray> written = std::nullopt;
    // Whether an item after the body is ignored (not so where the body stops before an
    // optional item).
    bool ignoresAnItemMore = true;
};

inline void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.what;
}

inline void check(const Case& c)
{
    const Read read = readBody(c.type, c.body);
    if (c.text.isEmpty()) {
        EXPECT_FALSE(read.message);
        const QString refused
            = QStringLiteral("Cannot create %1 from QByteArray").arg(NetworkMessageType(c.type).name());
        EXPECT_EQ(read.log, c.log + QStringList { refused });
        return;
    }
    EXPECT_EQ(read.log, c.log);
    ASSERT_TRUE(read.message);
    EXPECT_EQ(read.message->type(), c.type);
    EXPECT_FALSE(read.message->isNull());
    EXPECT_EQ(read.message->toString(), c.text);
    const QByteArray written = read.message->toArgs().toByteArray();
    EXPECT_EQ(written, c.written.value_or(c.body));

    // A copy is the same message, and so is what it writes, read again, plain or compressed.
    const std::unique_ptr<NetworkMessage> copy(read.message->clone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->toString(), c.text);
    for (const bool allowCompression : { false, true }) {
        const std::unique_ptr<NetworkMessage> again(
            NetworkMessage::createFromByteArray(read.message->toByteArray(allowCompression)));
        ASSERT_TRUE(again);
        EXPECT_EQ(again->toArgs().toByteArray(), written);
    }
    if (c.ignoresAnItemMore) {
        const Read more = readBody(c.type, c.body + hand_built_items::string(QStringLiteral("more")));
        ASSERT_TRUE(more.message);
        EXPECT_EQ(more.message->toString(), c.text);
    }
}

// A message built by the server: its body and its text.
struct Built {
    const char* what;
    std::shared_ptr<const NetworkMessage> message;
    QByteArray body;
    QString text;
};

inline void PrintTo(const Built& b, std::ostream* os)
{
    *os << b.what;
}

inline void check(const Built& b)
{
    EXPECT_EQ(b.message->toArgs().toByteArray(), b.body);
    EXPECT_EQ(b.message->toString(), b.text);
}

template <typename M, typename... Args> std::shared_ptr<const NetworkMessage> make(Args&&... args)
{
    return std::make_shared<const M>(std::forward<Args>(args)...);
}

} // namespace message_testing
