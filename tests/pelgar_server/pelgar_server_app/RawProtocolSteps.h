#pragma once

#include "RawProtocolClient.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The steps every conversation with the real server begins with, and readers of received items,
// on the raw client.
namespace raw_protocol {

// Type numbers of the messages the conversations use.
constexpr quint16 kHandshakeRequest = 1;
constexpr quint16 kHandshakeResponse = 2;
constexpr quint16 kPingRequest = 3;
constexpr quint16 kPingResponse = 4;
constexpr quint16 kInitConnectionResponse = 6;
constexpr quint16 kLoginRequest = 7;
constexpr quint16 kLoginResponse = 8;
constexpr quint16 kServerErrorEvent = 70;
constexpr quint16 kInitConnectionRequest = 78;
constexpr quint16 kLogoutRequest = 159;
constexpr quint16 kLogoutResponse = 160;

// Item type codes.
constexpr int kItemBool = 1;
constexpr int kItemInt8 = 2;
constexpr int kItemInt16 = 4;
constexpr int kItemUInt16 = 5;
constexpr int kItemInt32 = 6;
constexpr int kItemInt64 = 8;
constexpr int kItemInt16List = 14;
constexpr int kItemInt64List = 18;
constexpr int kItemByteArray = 24;
constexpr int kItemString = 26;
constexpr int kItemStringList = 27;

// The item types of a list, to compare a layout at once.
QList<int> itemTypes(const QList<Item>& items);
inline QList<int> itemTypes(const Message& message)
{
    return itemTypes(message.items);
}

inline qint64 numberItem(const Message& message, int index)
{
    return message.items.at(index).value.toLongLong();
}
inline QByteArray byteArrayItem(const Message& message, int index)
{
    return message.items.at(index).value.toByteArray();
}

// The CommonError text of a response's error item; empty for NoError, and a marker text when
// the item is not an error record.
QString commonErrorText(const Message& response, int index);

// Handshake with protocol version 21 and no compression; checks the whole response.
void handshake(Client& client, qint32 requestId, quint16 port);

struct LoginAnswer {
    qint64 status = -100;
    QByteArray userSessionId;
    qint64 userId = 0;
};

// Logs in as a Windows client without device token; checks the response's layout.
LoginAnswer login(Client& client, qint32 requestId, const QString& userName, const QString& password);

// Binds the connection to a user session; the status of the response, -100 without one.
qint64 initConnection(Client& client, qint32 requestId, const QByteArray& userSessionId);

// Sends a ping and waits for its answer: whatever the connection sent before has been handled,
// and whatever the server sent to it before has arrived. False when no answer came.
bool fence(Client& client, qint32 requestId);
// A response's error item read back: code 0 (NoError) and no text for the empty item; nothing
// when the bytes are not an Int8 code and a String text.
struct ErrorItem {
    qint64 code = 0;
    QString text;
};
std::optional<ErrorItem> readErrorItem(const QByteArray& bytes);

// A connection that has shaken hands and logged in, numbering its requests itself. A wait ends at
// once at a ServerErrorEvent, the server's refusal of a request without an error response.
class LoggedInClient {
public:
    LoggedInClient(
        quint16 port, const QString& userName, const QString& password, Client::Reader reader = Client::Reader::Strict);

    qint64 userId() const { return m_userId; }
    // A request's items, begun with its new request id.
    Items request() { return Items().int32(++m_lastRequestId); }
    qint32 lastRequestId() const { return m_lastRequestId; }
    void send(quint16 type, const Items& body) { m_client.send(type, body); }
    // The next message of that type; a failure of the test when something else ends the wait.
    std::optional<Message> expect(quint16 type);
    // The explanation of the server's refusal event, which must come next of the two.
    std::optional<QString> expectRefusal(quint16 responseType);
    bool hasReceived(quint16 type) const { return m_client.hasReceived(type); }
    Client& connection() { return m_client; }

private:
    Client m_client;
    qint64 m_userId = 0;
    qint32 m_lastRequestId = 0;
};

} // namespace raw_protocol
