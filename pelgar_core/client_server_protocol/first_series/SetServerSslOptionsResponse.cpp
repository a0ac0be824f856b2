/*
 * Defines the outcome-only response to new TLS options, through a macro.
 */
#include "SetServerSslOptionsResponse.h"

#include "PlainMessageDefinitions.h"

namespace client_server_protocol {

PELGAR_OUTCOME_ONLY_RESPONSE_DEFINITIONS(SetServerSslOptionsResponse)

} // namespace client_server_protocol
