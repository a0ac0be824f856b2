/*
 * Carries a list of intercom summaries in one response. The constructor copies the list, and
 * fields() joins it to the shared list items and to a text function.
 */
#include "UserIntercomSummariesResponse.h"

#include "MessageFields.h"
#include "PresenceAndIntercomItems.h"

namespace client_server_protocol {

UserIntercomSummariesResponse::UserIntercomSummariesResponse()
    : Response(kType)
{
}

// The list may be empty, which still makes a successful response.
UserIntercomSummariesResponse::UserIntercomSummariesResponse(
    qint32 requestId, const QList<UserIntercomSummary>& userIntercomSummaries)
    : Response(kType, requestId, ResponseError())
    , m_userIntercomSummaries(userIntercomSummaries)
{
}

const MessageFields<UserIntercomSummariesResponse>& UserIntercomSummariesResponse::fields()
{
    using R = UserIntercomSummariesResponse;
    using client_server_protocol_impl::userIntercomSummariesText;
    using client_server_protocol_impl::userIntercomSummaryListItems;
    // One entry covers the whole list; the layout of each summary is left to the shared items, not
    // repeated here.
    static const MessageFields<R> fields(
        {
            { &R::m_userIntercomSummaries, userIntercomSummaryListItems, "m_userIntercomSummaries",
                field_text::by(
                    [](const QList<UserIntercomSummary>& summaries) { return userIntercomSummariesText(summaries); }) },
        },
        { .hasErrorItem = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(UserIntercomSummariesResponse)

} // namespace client_server_protocol
