/*
 * Runs one request from start() to a single answer and then lets the handler delete itself. Work
 * goes through runAnsweringStorageFailure(), which turns a DataLayerException into an answer,
 * whether it is thrown in begin(), in a later step or in a slice. Two flags shared by these paths
 * decide the outcome: one blocks a second answer, the other stops further slices after a storage
 * failure. init() has to come before start(), as engine() uses the server pointer unchecked.
 */
#include "RequestHandler.h"

#include "DataLayerException.h"
#include "Engine.h"
#include "PelgarServer.h"
#include "Response.h"
#include "ServerErrorEvent.h"
#include "TcpConnection.h"
#include "TcpConnectionPool.h"
#include "UserSession.h"
#include "UserSessionPool.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QMetaMethod>
#include <QTimer>

RequestHandler::RequestHandler()
    : QObject(nullptr)
{
}

void RequestHandler::init(
    qint64 userId, PelgarServer* server, const QByteArray& connectionId, const QByteArray& userSessionId)
{
    m_userId = userId;
    m_server = server;
    m_connectionId = connectionId;
    m_userSessionId = userSessionId;
}

Engine* RequestHandler::engine() const
{
    return m_server->engine();
}

TcpConnection* RequestHandler::tcpConnection() const
{
    if (m_connectionId.isEmpty() || m_server == nullptr) {
        return nullptr;
    }
    return m_server->tcpConnectionPool()->connectionById(m_connectionId);
}

UserSession* RequestHandler::userSession() const
{
    if (m_userSessionId.isEmpty() || m_server == nullptr) {
        return nullptr;
    }
    return m_server->userSessionPool()->findByUserSessionId(m_userSessionId);
}

void RequestHandler::start()
{
    runAnsweringStorageFailure([this] { begin(); });
}

void RequestHandler::begin()
{
    // A null response emits no signal here, whereas finalize() passes a null one on to the
    // receiver.
    if (client_server_protocol::Response* response = handle()) {
        emitResponse(response);
    }
    deleteLater();
}

void RequestHandler::endUserSession(UserSession* session)
{
    server()->userSessionPool()->endUserSession(session);
}

void RequestHandler::runAnsweringStorageFailure(const std::function<void()>& step)
{
    try {
        step();
    } catch (const DataLayerException& exception) {
        answerStorageFailure(exception);
    }
}

void RequestHandler::runInSlices(
    std::function<bool()> step, std::function<void()> done, std::function<void()> sliceEnded)
{
    bool isGoingOn = false;
    runAnsweringStorageFailure([&] {
        QElapsedTimer slice;
        slice.start();
        while (step()) {
            // The time is checked after a step, so each slice makes progress and a long step can
            // overrun: with steps of 8 ms, the slice ends after the third, at 24 ms.
            if (slice.elapsed() >= kSliceMs) {
                isGoingOn = true;
                break;
            }
        }
        if (sliceEnded) {
            sliceEnded();
        }
        if (!isGoingOn) {
            done();
        }
    });
    // The failure flag matters when sliceEnded throws after the loop has already asked for another
    // slice. The timer has this handler as its context, so deleting the handler cancels the
    // pending slice.
    if (isGoingOn && !m_hasFailedOnStorage) {
        QTimer::singleShot(0, this,
            [this, step = std::move(step), done = std::move(done), sliceEnded = std::move(sliceEnded)]() mutable {
                runInSlices(std::move(step), std::move(done), std::move(sliceEnded));
            });
    }
}

void RequestHandler::answerStorageFailure(const DataLayerException& exception)
{
    qCritical() << exception.toString();
    if (m_hasAnswered) {
        deleteLater();
        return;
    }
    m_hasFailedOnStorage = true;
    const QString text = QString::fromUtf8(exception.what());
    if (client_server_protocol::Response* response = errorResponse(client_server_protocol::ResponseError(text))) {
        emitResponse(response);
    } else if (TcpConnection* connection = tcpConnection()) {
        connection->sendToClient(client_server_protocol::ServerErrorEvent(text));
    }
    // Also covers the event sent directly on the connection, which bypasses emitResponse(); a
    // later finalize() then deletes its response instead of sending a second answer.
    m_hasAnswered = true;
    deleteLater();
}

client_server_protocol::Response* RequestHandler::errorResponse(const client_server_protocol::ResponseError&) const
{
    return nullptr;
}

client_server_protocol::Response* RequestHandler::handle()
{
    return nullptr;
}

void RequestHandler::finalize(client_server_protocol::Response* response)
{
    emitResponse(response);
    deleteLater();
}

void RequestHandler::emitResponse(client_server_protocol::Response* response)
{
    if (m_hasAnswered || !isSignalConnected(QMetaMethod::fromSignal(&RequestHandler::responseCreated))) {
        delete response;
        return;
    }
    // Set before the signal, so a receiver that calls back into the handler already finds it
    // answered.
    m_hasAnswered = true;
    emit responseCreated(response);
}
