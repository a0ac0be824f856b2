/*
 * Builds the reply that carries the two picture checksums and describes both in one field table. A
 * reply made for a request takes that request's id and a default-constructed error; the table then
 * turns the error item off.
 */
#include "UserPicturesChecksumResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

UserPicturesChecksumResponse::UserPicturesChecksumResponse()
    : Response(kType)
{
}

UserPicturesChecksumResponse::UserPicturesChecksumResponse(
    qint32 requestId, const QByteArray& byMutualRoomsUserPicturesChecksum, const QByteArray& allUserPicturesChecksum)
    : Response(kType, requestId, ResponseError())
    , m_byMutualRoomsUserPicturesChecksum(byMutualRoomsUserPicturesChecksum)
    , m_allUserPicturesChecksum(allUserPicturesChecksum)
{
}

const MessageFields<UserPicturesChecksumResponse>& UserPicturesChecksumResponse::fields()
{
    using R = UserPicturesChecksumResponse;
    // Built on the first call and shared by later ones, with C++ making that initialization
    // thread-safe. The table holds member pointers, not values, so it suits any instance. Only the
    // second checksum is marked optional, and both print as hex because they are raw bytes.
    static const MessageFields<R> fields(
        {
            { &R::m_byMutualRoomsUserPicturesChecksum, arg_item::ByteArray, "m_byMutualRoomsUserPicturesChecksum",
                field_text::hex },
            { &R::m_allUserPicturesChecksum, arg_item::ByteArray, "m_allUserPicturesChecksum", field_text::hex,
                field::optionalFrom(3) },
        },
        { .hasErrorItem = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(UserPicturesChecksumResponse)

} // namespace client_server_protocol
