/*
 * Defines a request that carries nothing beyond its request id.
 */
#include "UserIntercomSummariesRequest.h"

#include "PlainMessageDefinitions.h"

namespace client_server_protocol {

PELGAR_ID_ONLY_REQUEST_DEFINITIONS(UserIntercomSummariesRequest)

} // namespace client_server_protocol
