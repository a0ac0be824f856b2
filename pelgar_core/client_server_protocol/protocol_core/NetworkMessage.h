#pragma once

#include "NetworkMessageType.h"

#include <QByteArray>
#include <QSharedPointer>
#include <QString>

class ArgList;

namespace client_server_protocol {

template <typename M> class MessageFields;
class Request;
class Response;
class ResponseError;

// Base of every protocol message: a copyable value with its type and a null state that
// stands for a message that could not be read.
class NetworkMessage {
public:
    virtual ~NetworkMessage();

    virtual bool isRequest() const;
    virtual bool isResponse() const;

    // A heap copy of the concrete class named by type(), owned by the caller; null, logged,
    // for a type without a class. Not virtual: one switch over the type table serves every
    // class, and it lives in the library that knows them all (client_server_protocol), so
    // that no message class depends on it.
    NetworkMessage* clone() const;

    // The body of the message; written also for a null message.
    virtual ArgList toArgs() const = 0;
    virtual QString toString() const = 0;

    NetworkMessageType type() const { return m_type; }
    bool isNull() const { return m_isNull; }

    // The payload: [mark 00 7F] type body. The body is compressed when allowed, the type
    // permits it and it is longer than 256 bytes.
    QByteArray toByteArray(bool allowCompression) const;

    // The message of a payload as a new heap object owned by the caller, or null after one
    // critical line. Defined with clone in client_server_protocol. A compressed body may
    // inflate to at most maxInflatedBodySize bytes (64 MiB when not given); beyond, it is
    // read as an empty one.
    static NetworkMessage* createFromByteArray(const QByteArray& payload);
    static NetworkMessage* createFromByteArray(const QByteArray& payload, qsizetype maxInflatedBodySize);

    // The answer to a refused request: the response type that the type table names for it,
    // with the request's id and the error and its other members at their error defaults;
    // null where a refusal travels as a ServerErrorEvent instead. Only the request's type and
    // id are read. Defined with clone.
    static QSharedPointer<Response> createErrorResponse(const Request& request, const ResponseError& error);
    // The same for a response type: that response with the id and the error, when it is the
    // one that carries the refusals of some request; null otherwise.
    static QSharedPointer<Response> createErrorResponse(
        NetworkMessageType responseType, qint32 requestId, const ResponseError& error);

protected:
    NetworkMessage(NetworkMessageType type, bool isNull);
    NetworkMessage(const NetworkMessage&) = default;
    NetworkMessage& operator=(const NetworkMessage&) = default;

private:
    template <typename M> friend class MessageFields;

    NetworkMessageType m_type;
    bool m_isNull;
};

} // namespace client_server_protocol

// In a message class, first: its type (the one named like the class) and the operations
// that its field declaration serves. Leaves the class in its public section.
#define PELGAR_NETWORK_MESSAGE(Class)                                                                                  \
public:                                                                                                                \
    static constexpr NetworkMessageType::Value kType = NetworkMessageType::Class;                                      \
    static Class fromArgs(const ArgList& args);                                                                        \
    ArgList toArgs() const override;                                                                                   \
    QString toString() const override;                                                                                 \
    static const MessageFields<Class>& fields();
