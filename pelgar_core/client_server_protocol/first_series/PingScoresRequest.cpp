/*
 * Takes all its definitions from the macro for id-only requests.
 */
#include "PingScoresRequest.h"

#include "PlainMessageDefinitions.h"

namespace client_server_protocol {

PELGAR_ID_ONLY_REQUEST_DEFINITIONS(PingScoresRequest)

} // namespace client_server_protocol
