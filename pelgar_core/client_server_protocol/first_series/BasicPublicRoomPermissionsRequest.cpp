/*
 * Needs no field table, since the request id says everything.
 */
#include "BasicPublicRoomPermissionsRequest.h"

#include "PlainMessageDefinitions.h"

namespace client_server_protocol {

PELGAR_ID_ONLY_REQUEST_DEFINITIONS(BasicPublicRoomPermissionsRequest)

} // namespace client_server_protocol
