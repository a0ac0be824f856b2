/*
 * Carries a map of user ids to presence statuses as a single field and notes, on reading, whether
 * the raw records held an undefined status number. Reading goes through the field table first and
 * then over the bytes again; writing uses the table alone, and the text is put together here
 * without it.
 */
#include "PresenceStatusChangedEvent.h"

#include "CodecItems.h"
#include "MessageFields.h"
#include "NetworkMessageUtil.h"
#include "PresenceAndIntercomItems.h"

namespace client_server_protocol {

PresenceStatusChangedEvent::PresenceStatusChangedEvent()
    : NetworkMessage(kType, true)
{
}

PresenceStatusChangedEvent::PresenceStatusChangedEvent(const QMap<qint64, PresenceStatus>& presenceStatuses)
    : NetworkMessage(kType, false)
    , m_presenceStatuses(presenceStatuses)
{
}

const MessageFields<PresenceStatusChangedEvent>& PresenceStatusChangedEvent::fields()
{
    using R = PresenceStatusChangedEvent;
    using client_server_protocol_impl::codecItem;
    using client_server_protocol_impl::NetworkMessageUtil;
    static const MessageFields<R> fields({
        { &R::m_presenceStatuses, codecItem<NetworkMessageUtil, QMap<qint64, PresenceStatus>>, "m_presenceStatuses",
            field_text::hidden },
    });
    return fields;
}

PresenceStatusChangedEvent PresenceStatusChangedEvent::fromArgs(const ArgList& args)
{
    PresenceStatusChangedEvent event = fields().read(args);
    QByteArray records;
    // The decoded map cannot tell an unknown number from the fallback it was replaced by, so the
    // bytes are checked again. They are item 0, as no request id precedes them in an event. A null
    // event keeps the flag false.
    if (!event.isNull() && args.getByteArray(0, &records)) {
        event.m_hasUndefinedPresenceStatus = client_server_protocol_impl::hasUndefinedPresenceStatus(records);
    }
    return event;
}

ArgList PresenceStatusChangedEvent::toArgs() const
{
    return fields().toArgs(*this);
}

// Headed by the type's name rather than through the text builder.
QString PresenceStatusChangedEvent::toString() const
{
    const QString head = type().name() + QLatin1Char('[');
    if (isNull()) {
        return head + QStringLiteral("Null]");
    }
    return head + QStringLiteral("m_presenceStatuses=")
        + client_server_protocol_impl::presenceStatusesText(m_presenceStatuses) + QLatin1Char(']');
}

} // namespace client_server_protocol
