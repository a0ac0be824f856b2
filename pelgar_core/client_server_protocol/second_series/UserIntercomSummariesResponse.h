#pragma once

#include "Response.h"
#include "UserIntercomSummary.h"

#include <QList>

namespace client_server_protocol {

// The intercom summaries of users. Travels without its error item.
class UserIntercomSummariesResponse : public Response {
    PELGAR_NETWORK_MESSAGE(UserIntercomSummariesResponse)

    UserIntercomSummariesResponse();
    UserIntercomSummariesResponse(qint32 requestId, const QList<UserIntercomSummary>& userIntercomSummaries);

    const QList<UserIntercomSummary>& userIntercomSummaries() const { return m_userIntercomSummaries; }

private:
    QList<UserIntercomSummary> m_userIntercomSummaries;
};

} // namespace client_server_protocol
