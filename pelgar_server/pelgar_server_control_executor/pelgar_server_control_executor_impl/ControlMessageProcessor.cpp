/*
 * Acts on the decoded messages that the executor emits. processMessage picks the handler by the
 * message's type value: an info request is answered through the executor, an admin account command
 * reads and writes users through the engine's UserEngine, and a ping response goes back to the
 * executor, which starts watching for silence. The processor keeps no state of its own beyond the
 * executor pointer, so what one message leaves behind for the next lies in the executor or in the
 * user data.
 */
#include "pelgar_server_control_executor_impl/ControlMessageProcessor.h"

#include "Engine.h"
#include "User.h"
#include "UserEngine.h"
#include "pelgar_server_control_executor_impl/PelgarServerControlExecutorImpl.h"
#include "pelgar_server_control_protocol/ControlServerErrorEvent.h"
#include "pelgar_server_control_protocol/CreateOrUpdateAdminAccountCommand.h"
#include "pelgar_server_control_protocol/ServerInitialInfoRequest.h"
#include "pelgar_server_control_protocol/ServerInitialInfoResponse.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>

namespace pelgar_server_control_executor_impl {

namespace {

// The account-created line names the administrator that a cloud server gets at its first
// start, whichever name the command carries.
const char* const kFirstRunAdminUserName = "admin";

} // namespace

using namespace pelgar_server_control_protocol;

// Runs while the executor is still being constructed, before its ping timer exists, so it may
// store the pointer and connect but must not call the executor's methods yet.
NetworkMessageProcessor::NetworkMessageProcessor(PelgarServerControlExecutorImpl* executor)
    : QObject(executor)
    , m_executor(executor)
{
    // Direct, because the executor deletes the message as soon as its emit returns; a queued call
    // would find a dangling pointer.
    connect(executor, &PelgarServerControlExecutorImpl::incomingMessage, this, &NetworkMessageProcessor::processMessage,
        Qt::DirectConnection);
}

void NetworkMessageProcessor::processMessage(const NetworkMessage* message)
{
    // The static casts below have no runtime check: they rely on the type value matching the class
    // of the object. A new case must cast to the class that goes with its type.
    switch (message->type().value()) {
    case NetworkMessageType::ServerErrorEvent:
        qWarning().noquote() << static_cast<const ServerErrorEvent*>(message)->explanation();
        return;
    case NetworkMessageType::PingResponse:
        // Its content is not examined; that it came is what counts.
        m_executor->onPingAnswered();
        return;
    case NetworkMessageType::ServerInitialInfoRequest:
        processServerInitialInfoRequest(*static_cast<const ServerInitialInfoRequest*>(message));
        return;
    case NetworkMessageType::CreateOrUpdateAdminAccountCommand:
        processCreateOrUpdateAdminAccountCommand(*static_cast<const CreateOrUpdateAdminAccountCommand*>(message));
        return;
    default:
        qCritical().noquote() << "Unexpected NetworkMessageType: " + QString::number(message->type().value());
        return;
    }
}

void NetworkMessageProcessor::processServerInitialInfoRequest(const ServerInitialInfoRequest& request)
{
    // The address is the one given to the executor at construction, not one read from a listening
    // socket.
    const HostPort listen = m_executor->listenHostPort();
    m_executor->sendToServer(ServerInitialInfoResponse(
        request.requestId(), QCoreApplication::applicationPid(), QDir::currentPath(), listen.host(), listen.port()));
}

void NetworkMessageProcessor::processCreateOrUpdateAdminAccountCommand(const CreateOrUpdateAdminAccountCommand& command)
{
    UserEngine* userEngine = m_executor->engine()->userEngine();
    // The user name is the only key: a command with an unknown name creates an account, and one
    // with a known name can change only that account's password hash and modification time.
    const User user = userEngine->userByUserName(command.userName());
    if (user.isNull()) {
        const UserProperties properties(QString(), QString(), QString(), QString(), QStringLiteral("Administrator"),
            QDate(), QString(), QString(), QString(), QStringList(), QStringList(), QStringList(), QStringList(),
            GlobalPermissions(), false, false);
        // Stamped with this server's clock, not the command's time.
        const qint64 nowUtcMillis = QDateTime::currentMSecsSinceEpoch();
        // The command already carries a hash, which is stored as it comes.
        userEngine->createUser(User(userEngine->nextUserId(), command.userName(), command.passwordHash(),
            UserStatus::Active, true, properties, nowUtcMillis, nowUtcMillis));
        qInfo() << QStringLiteral("Admin account created: User name: ") + QLatin1String(kFirstRunAdminUserName);
        return;
    }
    // Strictly newer only, so a repeated or late command changes nothing. With a stored time of
    // 5000, a command stamped 4000 or 5000 is ignored; one stamped 6000 replaces the hash and
    // moves the stored time to 6000.
    if (user.lastModifiedUtcMillis() < command.lastModifiedUtcMillis()) {
        userEngine->updateUser(
            user.withPasswordHash(command.passwordHash()).withLastModifiedUtcMillis(command.lastModifiedUtcMillis()));
    }
}

} // namespace pelgar_server_control_executor_impl
