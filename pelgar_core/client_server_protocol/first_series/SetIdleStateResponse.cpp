/*
 * Defines a response that reports only an outcome, through a shared macro.
 */
#include "SetIdleStateResponse.h"

#include "PlainMessageDefinitions.h"

namespace client_server_protocol {

PELGAR_OUTCOME_ONLY_RESPONSE_DEFINITIONS(SetIdleStateResponse)

} // namespace client_server_protocol
