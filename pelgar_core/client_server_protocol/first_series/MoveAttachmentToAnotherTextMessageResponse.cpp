/*
 * Gets its constructors, empty field table, reader and writers from one macro.
 */
#include "MoveAttachmentToAnotherTextMessageResponse.h"

#include "PlainMessageDefinitions.h"

namespace client_server_protocol {

PELGAR_OUTCOME_ONLY_RESPONSE_DEFINITIONS(MoveAttachmentToAnotherTextMessageResponse)

} // namespace client_server_protocol
