/*
 * Answers a picture request with a status, a user id and a picture. Reading goes through the field
 * table, where an unknown status number is replaced by a fallback; fromArgs() then looks at the
 * raw number again to record that this happened.
 */
#include "UserPictureResponse.h"

#include "CodecItems.h"
#include "LogRateLimiter.h"
#include "MessageFields.h"
#include "UserPictureSerializer.h"

#include <QDebug>

namespace client_server_protocol {

UserPictureResponse::UserPictureResponse()
    : Response(kType)
{
}

UserPictureResponse::UserPictureResponse(qint32 requestId, Status status, qint64 userId, const UserPicture& userPicture)
    : Response(kType, requestId, ResponseError())
    , m_status(status)
    , m_userId(userId)
    , m_userPicture(userPicture)
{
}

UserPictureResponse::Status UserPictureResponse::castToStatus(signed char value)
{
    switch (value) {
    case StatusNotFound:
    case StatusNotModified:
    case CreatedOrUpdated:
        return Status(value);
    // For example, 7 is logged and becomes StatusNotModified, so the caller sees a valid status.
    default:
        REDUV_LIMITED_CRITICAL() << "Unexpected statusValue:" << int(value);
        return StatusNotModified;
    }
}

QString UserPictureResponse::displayName(Status status)
{
    switch (status) {
    case StatusNotFound:
        return QStringLiteral("StatusNotFound");
    case StatusNotModified:
        return QStringLiteral("StatusNotModified");
    case CreatedOrUpdated:
        return QStringLiteral("CreatedOrUpdated");
    }
    // Reached only by a value outside the enumerators, which a Status can hold because its
    // underlying type is fixed.
    REDUV_LIMITED_CRITICAL() << "Unexpected status:" << int(status);
    return QString::number(int(status));
}

const MessageFields<UserPictureResponse>& UserPictureResponse::fields()
{
    using R = UserPictureResponse;
    using client_server_protocol_impl::codecItem;
    using client_server_protocol_impl::UserPictureSerializer;
    static const MessageFields<R> fields(
        {
            { &R::m_status, arg_item::Int8, "displayName(m_status)",
                field::decodeBy([](qint8 value) { return castToStatus(value); }),
                field_text::by([](Status status) { return displayName(status); }) },
            { &R::m_userId, arg_item::Int64, "m_userId" },
            { &R::m_userPicture, codecItem<UserPictureSerializer, UserPicture>, "m_userPicture" },
        },
        { .hasErrorItem = false });
    return fields;
}

UserPictureResponse UserPictureResponse::fromArgs(const ArgList& args)
{
    UserPictureResponse response = fields().read(args);
    qint8 statusValue = 0;
    // Index 1 is where the status, the table's first entry, sits; keep the two in step. A raw 7
    // was decoded to 1, so they differ and the flag is set; a raw 1 matches and leaves it false.
    if (!response.isNull() && args.getInt8(1, &statusValue)) {
        response.m_isStatusUndefined = statusValue != response.m_status;
    }
    return response;
}

// Only the writers are generated, since fromArgs() is written by hand above.
PELGAR_NETWORK_MESSAGE_WRITERS(UserPictureResponse)

} // namespace client_server_protocol
