/*
 * Maps a user id, picture bytes and picture properties to message items, and the answer to an
 * empty table. Writing and reading differ for the properties, which are sent but not taken over by
 * the reader.
 */
#include "SetUserPictureRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetUserPictureRequest::SetUserPictureRequest()
    : Request(kType)
{
}

const MessageFields<SetUserPictureRequest>& SetUserPictureRequest::fields()
{
    using R = SetUserPictureRequest;
    // The encoder writes the real properties, while the decoder ignores the bytes and returns a
    // default UserPictureProperties. After reading, userPictureProperties() therefore tells
    // nothing about what the sender set. A picture of 2048 bytes prints as 2048.
    static const MessageFields<R> fields(
        {
            { &R::m_userId, arg_item::Int64, "m_userId" },
            { &R::m_userPictureData, arg_item::ByteArray, "m_userPictureData.size()", field_text::size },
            { &R::m_userPictureProperties, arg_item::ByteArray, "m_userPictureProperties",
                field::encodeBy([](const UserPictureProperties& properties) { return properties.toByteArray(); }),
                field::decodeBy([](const QByteArray&) { return UserPictureProperties(); }) },
        },
        { .printsRequestId = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetUserPictureRequest)

SetUserPictureResponse::SetUserPictureResponse()
    : Response(kType)
{
}

SetUserPictureResponse::SetUserPictureResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<SetUserPictureResponse>& SetUserPictureResponse::fields()
{
    using R = SetUserPictureResponse;
    static const MessageFields<R> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetUserPictureResponse)

} // namespace client_server_protocol
