#pragma once

#include "NetworkMessageTypeList.h"

#include <QString>
#include <QtGlobal>

template <typename T> class FlatSet;

namespace client_server_protocol {

// The 16-bit type number in front of every protocol message. The constructor stores any
// number unchecked; only fromInt validates.
class NetworkMessageType {
public:
    enum Value : qint16 {
#define PELGAR_NMT_ENUMERATOR(value, name, ...) name = value,
        PELGAR_NETWORK_MESSAGE_TYPES(PELGAR_NMT_ENUMERATOR)
#undef PELGAR_NMT_ENUMERATOR
    };

    enum class Kind : quint8 { Request, Response, Event, Broadcast, Command, NotAMessage };

    constexpr NetworkMessageType(Value value = Unknown)
        : m_value(value)
    {
    }
    constexpr explicit NetworkMessageType(qint16 value)
        : m_value(value)
    {
    }

    // The type of a defined number; Unknown, with a critical line for any number but 0,
    // otherwise.
    static NetworkMessageType fromInt(int value);

    constexpr qint16 value() const
    {
        return m_value;
    }
    // The name as the table spells it; the number in decimal, logged, for an undefined one.
    QString name() const;
    // Whether a body of this type may travel compressed; false only for media that is
    // compressed already.
    bool isCompressible() const;

    // What the table says of the number; NotAMessage for an undefined number.
    Kind kind() const;
    // The response that carries a refusal of this request type; Unknown when a refusal
    // travels as a ServerErrorEvent.
    NetworkMessageType errorResponseType() const;

    // Every defined value, 0 and the compression mark included, ascending; built once.
    static const FlatSet<qint16>& sortedValues();

    // The name of a defined value as a literal, or nullptr.
    static const char* literalName(qint16 value);

    constexpr bool operator==(const NetworkMessageType& other) const
    {
        return m_value == other.m_value;
    }

private:
    qint16 m_value;
};

} // namespace client_server_protocol
