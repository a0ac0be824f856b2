/*
 * Defines a request that has no members beyond its request id.
 */
#include "ServerSslOptionsRequest.h"

#include "PlainMessageDefinitions.h"

namespace client_server_protocol {

PELGAR_ID_ONLY_REQUEST_DEFINITIONS(ServerSslOptionsRequest)

} // namespace client_server_protocol
