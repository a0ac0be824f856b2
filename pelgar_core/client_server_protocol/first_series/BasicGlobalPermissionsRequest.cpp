/*
 * Defines a request that carries nothing beyond its request id.
 */
#include "BasicGlobalPermissionsRequest.h"

#include "PlainMessageDefinitions.h"

namespace client_server_protocol {

PELGAR_ID_ONLY_REQUEST_DEFINITIONS(BasicGlobalPermissionsRequest)

} // namespace client_server_protocol
