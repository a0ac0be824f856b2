/*
 * Maps an event that carries a whole SMTP options record to a single message item.
 */
#include "SmtpServerOptionsChangedEvent.h"

#include "MessageFields.h"
#include "ServerAdministrationItems.h"

namespace client_server_protocol {

// Passes true to the base where the constructor with a record passes false, which keeps an event
// without content apart from a filled one.
SmtpServerOptionsChangedEvent::SmtpServerOptionsChangedEvent()
    : NetworkMessage(kType, true)
{
}

SmtpServerOptionsChangedEvent::SmtpServerOptionsChangedEvent(const SmtpServerOptions& smtpServerOptions)
    : NetworkMessage(kType, false)
    , m_smtpServerOptions(smtpServerOptions)
{
}

const MessageFields<SmtpServerOptionsChangedEvent>& SmtpServerOptionsChangedEvent::fields()
{
    using R = SmtpServerOptionsChangedEvent;
    // The record is one item, encoded by OptionRecordItem.
    static const MessageFields<R> fields({
        { &R::m_smtpServerOptions, client_server_protocol_impl::OptionRecordItem<SmtpServerOptions> {},
            "m_smtpServerOptions.toString()" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SmtpServerOptionsChangedEvent)

} // namespace client_server_protocol
