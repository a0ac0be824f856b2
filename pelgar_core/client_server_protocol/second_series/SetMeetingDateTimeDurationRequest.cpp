/*
 * Carries a message id and a meeting time, using its own item type to refuse a request without a
 * valid time.
 */
#include "SetMeetingDateTimeDurationRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetMeetingDateTimeDurationRequest::SetMeetingDateTimeDurationRequest()
    : Request(kType)
{
}

namespace {

// The duration's 16 bytes; a null duration (empty bytes, another length) fails the request,
// which therefore cannot clear a meeting's time.
struct MeetingDateTimeDurationItem {
    using Value = DateTimeDuration;
    static void write(ArgList& list, const DateTimeDuration& duration) { list.appendByteArray(duration.toByteArray()); }
    // Two checks decide the result: the item must be a byte array, and its bytes must form a
    // duration.
    static bool read(ArgCursor& cursor, DateTimeDuration* duration)
    {
        QByteArray bytes;
        if (!arg_item::ByteArrayItem::read(cursor, &bytes)) {
            return false;
        }
        *duration = DateTimeDuration::fromByteArray(bytes);
        // A 15-byte item passes the first check but gives a null duration, so false is returned
        // and the request fails.
        return !duration->isNull();
    }
};

} // namespace

const MessageFields<SetMeetingDateTimeDurationRequest>& SetMeetingDateTimeDurationRequest::fields()
{
    using R = SetMeetingDateTimeDurationRequest;
    // The text uses toDebugString() through a lambda, as the item type is local to this file.
    static const MessageFields<R> fields(
        {
            { &R::m_textMessageId, arg_item::Int64, "m_textMessageId" },
            { &R::m_meetingDateTimeDuration, MeetingDateTimeDurationItem {},
                "m_meetingDateTimeDuration.toDebugString()",
                field_text::by([](const DateTimeDuration& duration) { return duration.toDebugString(); }) },
        },
        { .printsNullFlag = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetMeetingDateTimeDurationRequest)

} // namespace client_server_protocol
