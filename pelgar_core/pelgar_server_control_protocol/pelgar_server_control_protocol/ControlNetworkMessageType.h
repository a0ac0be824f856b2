#pragma once

#include "Enumeration.h"

namespace pelgar_server_control_protocol {

// The 16-bit type in front of every control message; its numbers are apart from those of
// the client protocol.
class NetworkMessageType : public Enumeration<NetworkMessageType, qint16> {
public:
    enum Value : qint16 {
        Unknown = 0,
        ServerErrorEvent = 1,
        PingRequest = 10,
        PingResponse = 11,
        ServerInitialInfoRequest = 12,
        ServerInitialInfoResponse = 13,
        CreateOrUpdateAdminAccountCommand = 14,
    };

    NetworkMessageType(Value value)
        : Enumeration(value)
    {
    }

private:
    friend class Enumeration<NetworkMessageType, qint16>;
    static const EnumerationTable& table();
};

} // namespace pelgar_server_control_protocol
