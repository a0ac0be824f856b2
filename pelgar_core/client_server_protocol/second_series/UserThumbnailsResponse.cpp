#include "UserThumbnailsResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

namespace user_thumbnails_response_impl {

// Int32 count n, then n pairs of Int64 user id and ByteArray thumbnail in ascending id. A
// count of 0 or less holds no pairs; a repeated id keeps its last thumbnail.
struct ThumbnailItems {
    using Value = QMap<qint64, QByteArray>;
    static void write(ArgList& list, const QMap<qint64, QByteArray>& thumbnails)
    {
        list.appendInt32(qint32(thumbnails.size()));
        for (auto it = thumbnails.cbegin(); it != thumbnails.cend(); ++it) {
            list.appendInt64(it.key());
            list.appendByteArray(it.value());
        }
    }
    static bool read(ArgCursor& cursor, QMap<qint64, QByteArray>* thumbnails)
    {
        qint32 count = 0;
        if (!arg_item::Int32Item::read(cursor, &count)) {
            return false;
        }
        // The count sizes nothing: a pair is taken only when its items are there.
        QMap<qint64, QByteArray> result;
        for (qint32 k = 0; k < count; ++k) {
            qint64 userId = 0;
            QByteArray thumbnail;
            if (!arg_item::Int64Item::read(cursor, &userId) || !arg_item::ByteArrayItem::read(cursor, &thumbnail)) {
                return false;
            }
            result.insert(userId, thumbnail);
        }
        *thumbnails = result;
        return true;
    }
};

} // namespace user_thumbnails_response_impl

UserThumbnailsResponse::UserThumbnailsResponse()
    : Response(kType)
{
}

UserThumbnailsResponse::UserThumbnailsResponse(qint32 requestId, const QMap<qint64, QByteArray>& userThumbnails)
    : Response(kType, requestId, ResponseError())
    , m_userThumbnails(userThumbnails)
{
}

const MessageFields<UserThumbnailsResponse>& UserThumbnailsResponse::fields()
{
    using R = UserThumbnailsResponse;
    static const MessageFields<R> fields(
        {
            { &R::m_userThumbnails, user_thumbnails_response_impl::ThumbnailItems {}, "m_userThumbnails.count()",
                field_text::size },
        },
        { .hasErrorItem = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(UserThumbnailsResponse)

} // namespace client_server_protocol
