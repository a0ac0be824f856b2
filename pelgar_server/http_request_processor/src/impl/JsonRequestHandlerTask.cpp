/*
 * Carries protocol requests of a web API call to a single result, given either by start or by the
 * finished signal. A request passes the gate, its protocol handler is started, and the response
 * comes back to onResponseCreated; a storage failure, or a handler destroyed before it responds,
 * goes to finish as a server error. One flag lets only the first result out, the other marks that
 * a response is still owed. Tasks chain through continueWith, which makes the later task's result
 * that of the earlier one.
 */
#include "JsonRequestHandlerTask.h"

#include "AttachmentFileStorage.h"
#include "Engine.h"
#include "JsonRequestHandler.h"
#include "PelgarServer.h"
#include "RequestHandler.h"
#include "Response.h"

#include <memory>

namespace http_request_processor_impl {

JsonRequestHandlerTask::JsonRequestHandlerTask(JsonRequestHandler* handler)
    : QObject(handler)
    , m_handler(handler)
{
}

void JsonRequestHandlerTask::onResponseCreated(client_server_protocol::Response* response)
{
    delete response;
}

void JsonRequestHandlerTask::finish(const JsonResponse& result)
{
    if (m_isFinished) {
        return;
    }
    // Set before the signal, so that a slot that leads back here finds the task already finished.
    m_isFinished = true;
    emit finished(result);
    deleteLater();
}

void JsonRequestHandlerTask::continueWith(JsonRequestHandlerTask* next)
{
    // Connected before the start because next may finish inside start(); a refused next emits
    // nothing, so its result is passed on by hand below.
    connect(next, &JsonRequestHandlerTask::finished, this, &JsonRequestHandlerTask::finish);
    const JsonResponse started = next->start();
    if (!started.isOk()) {
        finish(started);
    }
}

JsonResponse JsonRequestHandlerTask::refuseStart(const JsonResponse& result)
{
    m_isFinished = true;
    deleteLater();
    return result;
}

bool JsonRequestHandlerTask::tryStartRequest(const client_server_protocol::Request& request, JsonResponse* refusal)
{
    RequestHandler* requestHandler = m_handler->admitRequest(request, refusal);
    if (requestHandler == nullptr) {
        return false;
    }
    // Raised before start(), which may bring the response at once, and lowered before that
    // response is handled, so that the handler's later end is not taken for a missing answer.
    m_isAwaitingResponse = true;
    // The handler is the sender: it lives while it emits.
    connect(requestHandler, &RequestHandler::responseCreated, this,
        [this, requestHandler](client_server_protocol::Response* response) {
            m_isAwaitingResponse = false;
            JsonRequestHandler::receiveProtocolResponse(
                *requestHandler, response,
                [this](client_server_protocol::Response* owned) { onResponseCreated(owned); },
                [this](const JsonResponse& failure) { finish(failure); });
        });
    connect(requestHandler, &QObject::destroyed, this, &JsonRequestHandlerTask::onRequestHandlerDestroyed);
    requestHandler->start();
    return true;
}

JsonResponse JsonRequestHandlerTask::startRequestOrRefuse(const client_server_protocol::Request& request)
{
    JsonResponse refusal;
    return tryStartRequest(request, &refusal) ? JsonResponse() : refuseStart(refusal);
}

void JsonRequestHandlerTask::runFinishingOnStorageFailure(const std::function<void()>& step)
{
    // A step that finished the task before it failed keeps its first result.
    if (const std::optional<JsonResponse> failure = storageFailureOf(step)) {
        finish(*failure);
    }
}

void JsonRequestHandlerTask::onRequestHandlerDestroyed()
{
    // A protocol handler that went without answering must not leave the call waiting.
    if (m_isAwaitingResponse) {
        m_isAwaitingResponse = false;
        finish(JsonResponse::serverError(QStringLiteral("No response to the request")));
    }
}

PelgarServer* JsonRequestHandlerTask::server() const
{
    return m_handler->server();
}

AttachmentEngine* JsonRequestHandlerTask::attachmentEngine() const
{
    return server()->engine()->attachmentEngine();
}

AttachmentFileStorage* JsonRequestHandlerTask::attachmentFileStorage() const
{
    return AttachmentFileStorage::instance(server());
}

} // namespace http_request_processor_impl
