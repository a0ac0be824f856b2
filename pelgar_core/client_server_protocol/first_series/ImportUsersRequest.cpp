/*
 * Carries a whole list of accounts as one field, leaving the layout of each account to
 * UserToImportSerializer.
 */
#include "ImportUsersRequest.h"

#include "CodecItems.h"
#include "MessageFields.h"
#include "UserToImportSerializer.h"

namespace client_server_protocol {

ImportUsersRequest::ImportUsersRequest()
    : Request(kType)
{
}

ImportUsersRequest::ImportUsersRequest(qint32 requestId, const QList<UserToImport>& usersToImport)
    : Request(kType, requestId)
    , m_usersToImport(usersToImport)
{
}

const MessageFields<ImportUsersRequest>& ImportUsersRequest::fields()
{
    using R = ImportUsersRequest;
    using client_server_protocol_impl::codecItem;
    using client_server_protocol_impl::UserToImportSerializer;
    // codecItem joins the serializer to the list type, so a change to an account's layout belongs
    // in the serializer, not in this table. With three accounts the text shows 3.
    static const MessageFields<R> fields(
        {
            { &R::m_usersToImport, codecItem<UserToImportSerializer, QList<UserToImport>>, "m_usersToImport.size()",
                field_text::size },
        },
        { .printsRequestId = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(ImportUsersRequest)

} // namespace client_server_protocol
