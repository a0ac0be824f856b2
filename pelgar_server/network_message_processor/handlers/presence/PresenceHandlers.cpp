// The state a client gives its own session (echo, idle, chosen status, intercom rooms) and the
// presence and intercom state it reads of others. The managers that hold the state tell the
// other users; these handlers only set and read it, and never refuse.
#include "Engine.h"
#include "EngineErrors.h"
#include "IntercomSummaryManager.h"
#include "LogRateLimiter.h"
#include "PelgarServer.h"
#include "PresenceStatusManager.h"
#include "PresenceStatusesRequest.h"
#include "PresenceStatusesResponse.h"
#include "RequestHandlerOf.h"
#include "SetIdleStateRequest.h"
#include "SetIdleStateResponse.h"
#include "SetPresenceStatusRequest.h"
#include "SetPresenceStatusResponse.h"
#include "SetUserIntercomSummaryRequest.h"
#include "SetUserSessionSettingsRequest.h"
#include "SetUserSessionSettingsResponse.h"
#include "User.h"
#include "UserEngine.h"
#include "UserIntercomSummariesRequest.h"
#include "UserIntercomSummariesResponse.h"
#include "UserIntercomSummaryFilter.h"
#include "UserSession.h"
#include "UserSet.h"
#include "UserToRoomRelationEngine.h"

#include <QDebug>

namespace network_message_processor_impl {

using namespace client_server_protocol;

class SetUserSessionSettingsRequestHandler
    : public RequestHandlerOf<SetUserSessionSettingsRequest, SetUserSessionSettingsResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        if (UserSession* session = userSession()) {
            session->setUserSessionSettings(request().userSessionSettings());
        }
        return reply();
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(SetUserSessionSettingsRequest)

class SetPresenceStatusRequestHandler : public RequestHandlerOf<SetPresenceStatusRequest, SetPresenceStatusResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        if (const UserSession* session = userSession()) {
            server()->presenceStatusManager()->setChosenPresenceStatus(session->userId(), request().presenceStatus());
        }
        return reply();
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(SetPresenceStatusRequest)

class SetIdleStateRequestHandler : public RequestHandlerOf<SetIdleStateRequest, SetIdleStateResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        if (UserSession* session = userSession()) {
            session->setIdle(request().isIdleState());
        }
        return reply();
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(SetIdleStateRequest)

// A client cannot subscribe to rooms it may not use: rooms without the permission for their
// direction are dropped silently.
class SetUserIntercomSummaryRequestHandler
    : public RequestHandlerOf<SetUserIntercomSummaryRequest, SetUserIntercomSummaryResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        if (UserSession* session = userSession()) {
            const UserIntercomSummary requested(session->userId(), request().listenInRoomIds(),
                request().talkToRoomIds(), request().watchVideoInRoomIds(), request().streamVideoToRoomIds());
            session->setUserIntercomSummary(filterUserIntercomSummaryByPermissions(engine(), requested));
        }
        return reply();
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(SetUserIntercomSummaryRequest)

// Administrators see everybody, other users themselves and their roommates. The asked ids are
// met by one ascending walk, as the clients send them sorted.
class PresenceStatusesRequestHandler : public RequestHandlerOf<PresenceStatusesRequest, PresenceStatusesResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        QMap<qint64, PresenceStatus> statuses;
        const User requester = engine()->userEngine()->userByUserId(userId());
        if (requester.isNull()) {
            REDUV_LIMITED_CRITICAL().noquote() << EngineErrors::userNotFound(userId());
            return reply(statuses);
        }
        FlatSet<qint64> visible = requester.isAdmin() ? FlatSet<qint64>(engine()->userEngine()->allUsers().userIds())
                                                      : engine()->userToRoomRelationEngine()->roommateUserIds(userId());
        visible.insert(userId());

        PresenceStatusManager* manager = server()->presenceStatusManager();
        const QList<qint64>& asked = request().userIds();
        if (asked.isEmpty()) {
            for (const qint64 id : visible) {
                statuses.insert(id, manager->presenceStatus(id));
            }
            return reply(statuses);
        }
        auto seen = visible.begin();
        auto wanted = asked.cbegin();
        while (seen != visible.end() && wanted != asked.cend()) {
            if (*seen < *wanted) {
                ++seen;
            } else if (*wanted < *seen) {
                ++wanted;
            } else {
                statuses.insert(*seen, manager->presenceStatus(*seen));
                ++seen;
                ++wanted;
            }
        }
        return reply(statuses);
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(PresenceStatusesRequest)

// One summary per roommate, the merge over all of that user's sessions; empty sets for a
// roommate without any.
class UserIntercomSummariesRequestHandler
    : public RequestHandlerOf<UserIntercomSummariesRequest, UserIntercomSummariesResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        QList<UserIntercomSummary> summaries;
        const IntercomSummaryManager* manager = server()->intercomSummaryManager();
        for (const qint64 id : engine()->userToRoomRelationEngine()->roommateUserIds(userId())) {
            summaries.append(manager->userIntercomSummary(id));
        }
        return reply(summaries);
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(UserIntercomSummariesRequest)

} // namespace network_message_processor_impl
