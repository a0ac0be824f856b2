/*
 * Announces one changed intercom summary. The table entry reuses the shared summary items, so this
 * class holds no layout of its own.
 */
#include "UserIntercomSummaryUpdatedEvent.h"

#include "MessageFields.h"
#include "PresenceAndIntercomItems.h"

namespace client_server_protocol {

UserIntercomSummaryUpdatedEvent::UserIntercomSummaryUpdatedEvent()
    : NetworkMessage(kType, true)
{
}

// Passes false to the base, unlike the default constructor, since the event now has content.
UserIntercomSummaryUpdatedEvent::UserIntercomSummaryUpdatedEvent(const UserIntercomSummary& userIntercomSummary)
    : NetworkMessage(kType, false)
    , m_userIntercomSummary(userIntercomSummary)
{
}

const MessageFields<UserIntercomSummaryUpdatedEvent>& UserIntercomSummaryUpdatedEvent::fields()
{
    using R = UserIntercomSummaryUpdatedEvent;
    using client_server_protocol_impl::userIntercomSummaryItems;
    static const MessageFields<R> fields({
        { &R::m_userIntercomSummary, userIntercomSummaryItems, "m_userIntercomSummary.toString()" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(UserIntercomSummaryUpdatedEvent)

} // namespace client_server_protocol
