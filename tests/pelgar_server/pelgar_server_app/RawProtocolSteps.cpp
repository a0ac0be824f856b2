/*
 * Carries out the opening steps of a conversation with the server and checks the answers with
 * gtest. Each step sends a request with an id chosen by the caller, waits for the response type,
 * compares the item layout and then looks at single items. LoggedInClient chains handshake and
 * login in its constructor and numbers the requests that follow. Its expect methods wait for a
 * response and a server error event together, so a refusal ends the wait early.
 */
#include "RawProtocolSteps.h"

#include <gtest/gtest.h>

namespace raw_protocol {

QList<int> itemTypes(const QList<Item>& items)
{
    QList<int> types;
    for (const Item& item : items) {
        types.append(item.type);
    }
    return types;
}

// The index must lie within the response's items, as it is not checked here.
QString commonErrorText(const Message& response, int index)
{
    const QByteArray bytes = byteArrayItem(response, index);
    if (bytes.isEmpty()) {
        return QString();
    }
    // The error record: code 1 (CommonError) and the text.
    const std::optional<QList<Item>> items = readItems(bytes);
    // The layout is compared first, so items 0 and 1 are known to exist when they are read. The
    // marker text carries the bytes in hex, which lets a failed comparison show what came.
    if (!items || itemTypes(*items) != QList<int>({ kItemInt8, kItemString }) || items->at(0).value.toLongLong() != 1) {
        return QStringLiteral("<not a CommonError: %1>").arg(QString::fromLatin1(bytes.toHex()));
    }
    return items->at(1).value.toString();
}

// ASSERT macros need a function returning void, and a failed one leaves only this function: the
// caller carries on unless it checks for failures itself.
void handshake(Client& client, qint32 requestId, quint16 port)
{
    client.send(kHandshakeRequest,
        Items().int32(requestId).int32(21).string(QStringLiteral("127.0.0.1")).uint16(port).int16List({}));
    const std::optional<Message> response = client.waitFor(kHandshakeResponse);
    ASSERT_TRUE(response);
    // Must be fatal, because the lines below reach for items by index up to 7.
    ASSERT_EQ(itemTypes(*response),
        QList<int>({ kItemInt32, kItemByteArray, kItemInt16, kItemInt16, kItemString, kItemUInt16, kItemByteArray,
            kItemInt16List }));
    EXPECT_EQ(numberItem(*response, 0), requestId);
    EXPECT_TRUE(byteArrayItem(*response, 1).isEmpty());
    EXPECT_EQ(numberItem(*response, 2), 21);
    EXPECT_EQ(numberItem(*response, 3), 21);
    EXPECT_EQ(response->items.at(4).value.toString(), QString());
    EXPECT_EQ(numberItem(*response, 5), 0);
    EXPECT_EQ(byteArrayItem(*response, 6).size(), 16);
    const QVariantList types = response->items.at(7).value.toList();
    // Guards first() and last(), which need a list with at least one element.
    ASSERT_FALSE(types.isEmpty());
    EXPECT_EQ(types.first().toLongLong(), 0);
    EXPECT_EQ(types.last().toLongLong(), 0x7F00);
}

LoginAnswer login(Client& client, qint32 requestId, const QString& userName, const QString& password)
{
    // Client type 1 (Windows), no device token, signed by the production certificate.
    client.send(kLoginRequest,
        Items().int32(requestId).string(userName).string(password).int8(1).string(QString()).boolean(true));
    const std::optional<Message> response = client.waitFor(kLoginResponse);
    if (!response) {
        // ASSERT cannot be used in a function that returns a value, so the failure is recorded and
        // the default answer returned, with status -100 and user id 0.
        ADD_FAILURE() << "no login response";
        return {};
    }
    EXPECT_EQ(itemTypes(*response), QList<int>({ kItemInt32, kItemInt8, kItemByteArray, kItemInt64, kItemBool }));
    EXPECT_EQ(numberItem(*response, 0), requestId);
    // Booleans are read as numbers, so 0 stands for false.
    EXPECT_EQ(numberItem(*response, 4), 0) << "not in cloud mode";
    return { numberItem(*response, 1), byteArrayItem(*response, 2), numberItem(*response, 3) };
}

qint64 initConnection(Client& client, qint32 requestId, const QByteArray& userSessionId)
{
    client.send(kInitConnectionRequest, Items().int32(requestId).byteArray(userSessionId));
    const std::optional<Message> response = client.waitFor(kInitConnectionResponse);
    if (!response) {
        ADD_FAILURE() << "no init-connection response";
        return -100;
    }
    EXPECT_EQ(itemTypes(*response), QList<int>({ kItemInt32, kItemInt8 }));
    EXPECT_EQ(numberItem(*response, 0), requestId);
    return numberItem(*response, 1);
}

// Answers to earlier pings are taken and thrown away until the id matches: with pings 5 and 6
// open, a fence on 6 discards the answer to 5 first. Each round waits with a fresh time-out, and
// messages of other types stay queued for later waits.
bool fence(Client& client, qint32 requestId)
{
    client.send(kPingRequest, Items().int32(requestId).int64(0).int16(0));
    for (;;) {
        const std::optional<Message> response = client.waitFor(kPingResponse);
        if (!response) {
            return false;
        }
        if (numberItem(*response, 0) == requestId) {
            return true;
        }
    }
}

// Accepts any code, unlike commonErrorText, and keeps three outcomes apart: no error for empty
// bytes, a filled record, or nothing for bytes of another layout.
std::optional<ErrorItem> readErrorItem(const QByteArray& bytes)
{
    if (bytes.isEmpty()) {
        return ErrorItem();
    }
    const std::optional<QList<Item>> items = readItems(bytes);
    if (!items || itemTypes(*items) != QList<int>({ kItemInt8, kItemString })) {
        return std::nullopt;
    }
    return ErrorItem { items->at(0).value.toLongLong(), items->at(1).value.toString() };
}

// The handshake uses request id 1 and the login id 2, so the first request() carries 3. Failures
// here do not stop the constructor; a login without an answer leaves the user id at 0.
LoggedInClient::LoggedInClient(quint16 port, const QString& userName, const QString& password, Client::Reader reader)
    : m_client(port, reader)
{
    EXPECT_TRUE(m_client.isEncrypted());
    handshake(m_client, ++m_lastRequestId, port);
    const LoginAnswer answer = login(m_client, ++m_lastRequestId, userName, password);
    EXPECT_EQ(answer.status, 0) << userName.toStdString();
    m_userId = answer.userId;
}

std::optional<Message> LoggedInClient::expect(quint16 type)
{
    // The earliest queued message of either type is taken, so a refusal left over from a previous
    // request also ends this wait.
    std::optional<Message> message = m_client.waitForFirstOf({ type, kServerErrorEvent });
    if (!message) {
        ADD_FAILURE() << "no message of type " << type << " came";
    } else if (message->type != type) {
        ADD_FAILURE() << "instead of type " << type
                      << " the server sent a refusal: " << message->items.value(0).value.toString().toStdString();
        // Cleared so that callers get nothing for a refusal, just as for a time-out.
        message.reset();
    }
    return message;
}

// The mirror image of expect(): if the normal response comes first, it is taken from the queue and
// recorded as a failure.
std::optional<QString> LoggedInClient::expectRefusal(quint16 responseType)
{
    const std::optional<Message> message = m_client.waitForFirstOf({ responseType, kServerErrorEvent });
    if (!message || message->type != kServerErrorEvent || message->items.isEmpty()) {
        ADD_FAILURE() << "no refusal event came instead of type " << responseType;
        return std::nullopt;
    }
    return message->items.at(0).value.toString();
}

} // namespace raw_protocol
