/*
 * Defines, through one macro, a response that carries only an outcome.
 */
#include "SetUserSelfRegistrationOptionsResponse.h"

#include "PlainMessageDefinitions.h"

namespace client_server_protocol {

PELGAR_OUTCOME_ONLY_RESPONSE_DEFINITIONS(SetUserSelfRegistrationOptionsResponse)

} // namespace client_server_protocol
