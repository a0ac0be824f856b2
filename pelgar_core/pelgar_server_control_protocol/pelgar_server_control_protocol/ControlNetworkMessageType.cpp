/*
 * Supplies the names of the control message types, which logging and the conversion from a number
 * rely on.
 */
#include "pelgar_server_control_protocol/ControlNetworkMessageType.h"

namespace pelgar_server_control_protocol {

const EnumerationTable& NetworkMessageType::table()
{
    // Built on the first call and shared from then on. A new enumerator needs its row here, or its
    // number is read as Unknown.
    static const EnumerationTable table("NetworkMessageType",
        {
            { Unknown, "Unknown" },
            { ServerErrorEvent, "ServerErrorEvent" },
            { PingRequest, "PingRequest" },
            { PingResponse, "PingResponse" },
            { ServerInitialInfoRequest, "ServerInitialInfoRequest" },
            { ServerInitialInfoResponse, "ServerInitialInfoResponse" },
            { CreateOrUpdateAdminAccountCommand, "CreateOrUpdateAdminAccountCommand" },
        },
        Unknown, EnumerationTable::kUnexpectedValue);
    return table;
}

} // namespace pelgar_server_control_protocol
