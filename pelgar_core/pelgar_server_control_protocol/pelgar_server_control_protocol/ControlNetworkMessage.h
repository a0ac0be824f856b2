#pragma once

#include "pelgar_server_control_protocol/ControlNetworkMessageType.h"

#include <QByteArray>
#include <QString>

class ArgList;

namespace pelgar_server_control_protocol {

// Base of every control message: a value with its type and a null state for a message built
// from unusable items. Its byte form is the type (16-bit, little-endian) and the items;
// the frame around it carries the length.
class NetworkMessage {
public:
    virtual ~NetworkMessage();

    virtual ArgList toArgs() const = 0;
    virtual QString toString() const = 0;

    NetworkMessageType type() const { return m_type; }
    bool isNull() const { return m_isNull; }

    QByteArray toByteArray() const;

    // The type of the first two bytes; Unknown, logged, for fewer bytes or an unlisted number.
    static NetworkMessageType readType(const QByteArray& serializedNetworkMessage);
    // A new message owned by the caller, or null after a critical line.
    static NetworkMessage* createFromByteArray(const QByteArray& serializedNetworkMessage);

protected:
    NetworkMessage(NetworkMessageType type, bool isNull);
    NetworkMessage(const NetworkMessage&) = default;
    NetworkMessage& operator=(const NetworkMessage&) = default;

    // The line of every fromArgs that meets a missing or mistyped item.
    static void logWrongArgs(const ArgList& args);

private:
    NetworkMessageType m_type;
    bool m_isNull;
};

class Request : public NetworkMessage {
public:
    qint32 requestId() const { return m_requestId; }

    // 1 first, then one more per call; main thread only.
    static qint32 generateRequestId();

protected:
    Request(NetworkMessageType type, bool isNull, qint32 requestId);

private:
    qint32 m_requestId;
};

class Response : public NetworkMessage {
public:
    qint32 requestId() const { return m_requestId; }

protected:
    Response(NetworkMessageType type, bool isNull, qint32 requestId);

private:
    qint32 m_requestId;
};

} // namespace pelgar_server_control_protocol
