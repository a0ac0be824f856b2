/*
 * Carries the id of the user who allows control, a room id and the set of users allowed to take
 * it. A single field table describes the items and their text, with a custom text for the set of
 * users.
 */
#include "RemoteControlEnabledEvent.h"

#include "MessageFields.h"
#include "RemoteControlMessageItems.h"

namespace client_server_protocol {

RemoteControlEnabledEvent::RemoteControlEnabledEvent()
    : NetworkMessage(kType, true)
{
}

RemoteControlEnabledEvent::RemoteControlEnabledEvent(
    qint64 allowerUserId, qint64 roomId, const FlatSet<qint64>& enabledUserIds)
    : NetworkMessage(kType, false)
    , m_allowerUserId(allowerUserId)
    , m_roomId(roomId)
    , m_enabledUserIds(enabledUserIds)
{
}

const MessageFields<RemoteControlEnabledEvent>& RemoteControlEnabledEvent::fields()
{
    using R = RemoteControlEnabledEvent;
    // Entries stand in wire order. The two ids share a type, so swapping them would compile but
    // mix up user and room for a peer that keeps the old order.
    static const MessageFields<R> fields(
        {
            { &R::m_allowerUserId, arg_item::Int64, "m_allowerUserId" },
            { &R::m_roomId, arg_item::Int64, "m_roomId" },
            { &R::m_enabledUserIds, arg_item::Int64List, "m_enabledUserIds",
                field_text::by([](const FlatSet<qint64>& ids) {
                    // An empty set prints as [].
                    return client_server_protocol_impl::remoteControlUserIdsText(ids);
                }) },
        },
        { .log = FieldLog::ReaderError, .nullFlagLabel = "isNull()" });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(RemoteControlEnabledEvent)

} // namespace client_server_protocol
