/*
 * Defines the outcome-only response to new push-notification options, through a macro.
 */
#include "SetPushNotificationOptionsResponse.h"

#include "PlainMessageDefinitions.h"

namespace client_server_protocol {

PELGAR_OUTCOME_ONLY_RESPONSE_DEFINITIONS(SetPushNotificationOptionsResponse)

} // namespace client_server_protocol
