/*
 * Declares an event that brings the changed SMTP options along, so a receiver can take them from
 * the event itself.
 */
#pragma once

#include "NetworkMessage.h"
#include "SmtpServerOptions.h"

namespace client_server_protocol {

// The stored SmtpServerOptions record has changed.
class SmtpServerOptionsChangedEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(SmtpServerOptionsChangedEvent)

    SmtpServerOptionsChangedEvent();
    SmtpServerOptionsChangedEvent(const SmtpServerOptions& smtpServerOptions);

    // Refers into the event, so copy the record to keep it longer.
    const SmtpServerOptions& smtpServerOptions() const { return m_smtpServerOptions; }

private:
    SmtpServerOptions m_smtpServerOptions;
};

} // namespace client_server_protocol
