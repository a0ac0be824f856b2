/*
 * Announces a new set of basic global permissions by carrying the whole GlobalPermissions record,
 * not just the permissions that changed.
 */
#include "BasicGlobalPermissionsChangedEvent.h"

#include "MessageFields.h"
#include "PermissionMessageItems.h"

namespace client_server_protocol {

BasicGlobalPermissionsChangedEvent::BasicGlobalPermissionsChangedEvent()
    : NetworkMessage(kType, true)
{
}

BasicGlobalPermissionsChangedEvent::BasicGlobalPermissionsChangedEvent(const GlobalPermissions& basicGlobalPermissions)
    : NetworkMessage(kType, false)
    , m_basicGlobalPermissions(basicGlobalPermissions)
{
}

const MessageFields<BasicGlobalPermissionsChangedEvent>& BasicGlobalPermissionsChangedEvent::fields()
{
    using R = BasicGlobalPermissionsChangedEvent;
    using client_server_protocol_impl::checkedRecordItem;
    // The record goes through checkedRecordItem, not through the codecItem used for attachments.
    // The label names toString(), but no text option is given beside it.
    static const MessageFields<R> fields({
        { &R::m_basicGlobalPermissions, checkedRecordItem<GlobalPermissions>, "m_basicGlobalPermissions.toString()" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(BasicGlobalPermissionsChangedEvent)

} // namespace client_server_protocol
