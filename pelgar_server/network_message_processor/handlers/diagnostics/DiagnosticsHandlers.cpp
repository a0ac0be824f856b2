// What a client may look at of the running server: health figures, ping statistics of the
// users it shares rooms with, the crash reports written, and a crash on request to test the
// crash reporting itself. None of these refuses anything.
#include "ApplicationLogger.h"
#include "DeleteServerCrashReportsRequest.h"
#include "DeleteServerCrashReportsResponse.h"
#include "Engine.h"
#include "ExecutionMonitor.h"
#include "PelgarServer.h"
#include "PelgarServerHealthProbe.h"
#include "PingScore.h"
#include "PingScoresRequest.h"
#include "PingScoresResponse.h"
#include "PingTimes.h"
#include "PingTimesRequest.h"
#include "PingTimesResponse.h"
#include "RequestHandlerOf.h"
#include "ServerCrashReportsRequest.h"
#include "ServerCrashReportsResponse.h"
#include "ServerHealthRequest.h"
#include "ServerHealthResponse.h"
#include "SimulateServerCrashRequest.h"
#include "SimulateServerCrashResponse.h"
#include "TcpConnectionList.h"
#include "TcpConnectionPool.h"
#include "UserSession.h"
#include "UserSessionPool.h"
#include "UserToRoomRelationEngine.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace network_message_processor_impl {

using namespace client_server_protocol;

class ServerHealthRequestHandler : public RequestHandlerOf<ServerHealthRequest, ServerHealthResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    // The one protocol version the server speaks.
    static constexpr qint16 kProtocolVersion = 21;

    Response* handle() override
    {
        return reply(server()->healthProbe()->health(), QCoreApplication::applicationVersion(), kProtocolVersion,
            kProtocolVersion, QDateTime::currentMSecsSinceEpoch() - server()->startTimeUtcMillis(),
            qint32(server()->tcpConnectionPool()->connectionCount()),
            qint32(server()->userSessionPool()->userSessionCount()));
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(ServerHealthRequest)

namespace {

// The sessions of the requester's roommates, the requester included when in any room.
QList<UserSession*> roommateSessions(PelgarServer* server, qint64 userId)
{
    return server->userSessionPool()->userSessionsByUserIds(
        server->engine()->userToRoomRelationEngine()->roommateUserIds(userId).list());
}

} // namespace

// One entry per session, also for a session that lost its connection (its history is empty).
class PingTimesRequestHandler : public RequestHandlerOf<PingTimesRequest, PingTimesResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        PingTimes times;
        for (const UserSession* session : roommateSessions(server(), userId())) {
            times.insert(session->userId(), session->pingTimes().last(request().maxPingTimesCount()));
        }
        return reply(times);
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(PingTimesRequest)

// Only sessions connected now count.
class PingScoresRequestHandler : public RequestHandlerOf<PingScoresRequest, PingScoresResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        QMultiMap<qint64, PingScore> scores;
        const TcpConnectionPool* connections = server()->tcpConnectionPool();
        for (const UserSession* session : roommateSessions(server(), userId())) {
            if (!connections->connectionsByUserSessionId(session->userSessionId()).isEmpty()) {
                scores.insert(session->userId(), session->pingTimes().pingScore());
            }
        }
        return reply(scores);
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(PingScoresRequest)

// Type 0 faults the main thread at once, so no answer leaves; type 1 faults a worker thread and
// the answer races the end of the process; any other type crashes nothing.
class SimulateServerCrashRequestHandler
    : public RequestHandlerOf<SimulateServerCrashRequest, SimulateServerCrashResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    static constexpr qint8 kCurrentThread = 0;
    static constexpr qint8 kWorkerThread = 1;

protected:
    void begin() override
    {
        if (request().crashThreadType() == kCurrentThread) {
            ExecutionMonitor::simulateCrashInCurrentThread();
        } else if (request().crashThreadType() == kWorkerThread) {
            ExecutionMonitor::simulateCrashInWorkerThread();
        }
        finalize(reply());
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(SimulateServerCrashRequest)

// Newest first, each as "File: " + path + a blank line + its text; a file that cannot be
// opened is left out and the limit filled from older ones.
class ServerCrashReportsRequestHandler
    : public RequestHandlerOf<ServerCrashReportsRequest, ServerCrashReportsResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        QStringList reports;
        const QList<QFileInfo> files = ApplicationLogger::instance()->crashReportFileNames();
        for (auto file = files.crbegin(); file != files.crend() && reports.size() < request().limit(); ++file) {
            QFile report(file->absoluteFilePath());
            if (!report.open(QIODevice::ReadOnly)) {
                continue;
            }
            reports.append(QStringLiteral("File: ") + file->absoluteFilePath() + QStringLiteral("\r\n\r\n")
                + QString::fromUtf8(report.readAll()));
        }
        return reply(reports);
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(ServerCrashReportsRequest)

class DeleteServerCrashReportsRequestHandler
    : public RequestHandlerOf<DeleteServerCrashReportsRequest, DeleteServerCrashReportsResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        ApplicationLogger::instance()->deleteCrashReports();
        return reply();
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(DeleteServerCrashReportsRequest)

} // namespace network_message_processor_impl
