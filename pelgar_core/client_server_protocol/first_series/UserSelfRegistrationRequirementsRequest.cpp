/*
 * Defines a request whose only content is its request id.
 */
#include "UserSelfRegistrationRequirementsRequest.h"

#include "PlainMessageDefinitions.h"

namespace client_server_protocol {

PELGAR_ID_ONLY_REQUEST_DEFINITIONS(UserSelfRegistrationRequirementsRequest)

} // namespace client_server_protocol
