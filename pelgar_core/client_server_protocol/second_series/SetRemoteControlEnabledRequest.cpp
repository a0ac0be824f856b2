/*
 * Maps a room id and a set of user ids to message items through one table, which also decides how
 * both appear in the text form.
 */
#include "SetRemoteControlEnabledRequest.h"

#include "MessageFields.h"
#include "RemoteControlMessageItems.h"

namespace client_server_protocol {

SetRemoteControlEnabledRequest::SetRemoteControlEnabledRequest()
    : Request(kType)
{
}

const MessageFields<SetRemoteControlEnabledRequest>& SetRemoteControlEnabledRequest::fields()
{
    using R = SetRemoteControlEnabledRequest;
    // remoteControlUserIdsText shapes the printed ids only; as an item they are a plain Int64List.
    static const MessageFields<R> fields(
        {
            { &R::m_roomId, arg_item::Int64, "m_roomId" },
            { &R::m_enabledUserIds, arg_item::Int64List, "m_enabledUserIds",
                field_text::by([](const FlatSet<qint64>& ids) {
                    return client_server_protocol_impl::remoteControlUserIdsText(ids);
                }) },
        },
        { .nullFlagLabel = "isNull()" });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetRemoteControlEnabledRequest)

} // namespace client_server_protocol
