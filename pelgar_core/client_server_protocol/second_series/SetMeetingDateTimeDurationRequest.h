/*
 * Declares a request that names the meeting by its text message id.
 */
#pragma once

#include "DateTimeDuration.h"
#include "Request.h"

namespace client_server_protocol {

// Sets a meeting's start time and duration.
class SetMeetingDateTimeDurationRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetMeetingDateTimeDurationRequest)

    SetMeetingDateTimeDurationRequest();

    qint64 textMessageId() const { return m_textMessageId; }
    const DateTimeDuration& meetingDateTimeDuration() const { return m_meetingDateTimeDuration; }

private:
    qint64 m_textMessageId = 0;
    // Null until set or read; a request written in that state is refused by its reader.
    DateTimeDuration m_meetingDateTimeDuration;
};

} // namespace client_server_protocol
