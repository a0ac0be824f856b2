/*
 * Carries one JSON call from its HTTP request to its HTTP answer. After init(), start() builds the
 * protocol request through the subclass's createRequest(), has it admitted by the network message
 * processor and starts the protocol handler it gets back; that handler's response signal leads to
 * onResponseCreated(), which writes the answer. Subclasses either fill in responseToJson() or take
 * over onResponseCreated() entirely. m_hasAnswered is shared by all these paths: finish() and
 * finishSent() set it and schedule the object's deletion, and the failure paths test it so that a
 * call is not answered twice.
 */
#include "JsonRequestHandler.h"

#include "HttpRequest.h"
#include "HttpRequestContext.h"
#include "LogRateLimiter.h"
#include "NetworkMessageProcessor.h"
#include "Request.h"
#include "RequestHandler.h"
#include "Response.h"
#include "ServerErrorEvent.h"
#include "StringUtil.h"

#include <QDebug>

#include <memory>

namespace http_request_processor_impl {

namespace {

// The gate's answer in place of a handler, logged as the web API always logged its refusals: a
// refusal in the request's own response is the permission's, anything else means no handler.
void logRefusal(const client_server_protocol::Request& request, const client_server_protocol::NetworkMessage* answer)
{
    // A null answer is allowed: both casts then give null, and the missing handler is logged
    // without an explanation.
    if (const auto* response = dynamic_cast<const client_server_protocol::Response*>(answer)) {
        REDUV_LIMITED_WARNING() << "Permission denied for" << request.type().name() << ";"
                                << response->error().errorText();
        return;
    }
    const auto* event = dynamic_cast<const client_server_protocol::ServerErrorEvent*>(answer);
    REDUV_LIMITED_CRITICAL() << "Cannot create RequestHandler for" << request.type().name()
                             << (event != nullptr ? QStringLiteral("; ") + event->explanation() : QString());
}

} // namespace

// Must come before start(): admitRequest() uses the processor without a null check, whereas
// pathNumberAt() and finish() do test the context.
void JsonRequestHandler::init(qint64 userId, const QByteArray& userSessionId, HttpRequestContext* context,
    NetworkMessageProcessor* networkMessageProcessor)
{
    m_userId = userId;
    m_userSessionId = userSessionId;
    m_context = context;
    m_networkMessageProcessor = networkMessageProcessor;
}

HttpRequestContext* JsonRequestHandler::context() const
{
    return m_context;
}

PelgarServer* JsonRequestHandler::server() const
{
    return m_networkMessageProcessor != nullptr ? m_networkMessageProcessor->server() : nullptr;
}

bool JsonRequestHandler::pathNumberAt(int index, qint64* number) const
{
    if (m_context == nullptr) {
        return false;
    }
    static const QString prefix = QStringLiteral("/api/v1/");
    const QString& path = m_context->request()->path();
    if (!path.startsWith(prefix)) {
        return false;
    }
    // The index counts the pieces behind the prefix from 0 and must not be negative: in
    // "/api/v1/rooms/42", index 1 gives 42. An index past the end or a piece that is no number
    // gives false.
    const QStringList pieces = path.mid(prefix.size()).split(QLatin1Char('/'));
    return index < pieces.size() && StringUtil::toInt64(pieces.at(index), number, 10);
}

// Returns the handler not yet started, so the caller can connect to it first. The refusal is
// written only when null is returned.
RequestHandler* JsonRequestHandler::admitRequest(
    const client_server_protocol::Request& request, JsonResponse* refusal) const
{
    const RequestAdmission admission = m_networkMessageProcessor->admitWebRequest(request, m_userId, m_userSessionId);
    if (admission.handler != nullptr) {
        return admission.handler;
    }
    // Whatever the gate refused (no session, no permission, no handler), the call gets one answer.
    logRefusal(request, admission.answer.data());
    *refusal = refusalOf(request);
    return nullptr;
}

JsonResponse JsonRequestHandler::refusalOf(const client_server_protocol::Request& request)
{
    // The client gets the same 500 for a denied permission as for a missing handler; only the log
    // tells them apart.
    return JsonResponse(500, QStringLiteral("Cannot create RequestHandler for ") + request.type().name());
}

void JsonRequestHandler::receiveProtocolResponse(const RequestHandler& handler,
    client_server_protocol::Response* response, const std::function<void(client_server_protocol::Response*)>& receive,
    const std::function<void(const JsonResponse&)>& fail)
{
    // Owned from the first line, so the response is also freed on the storage failure path, where
    // receive never gets it.
    std::unique_ptr<client_server_protocol::Response> owned(response);
    // Tested before receive, which would otherwise treat the error as an ordinary refusal;
    // createJsonResponse() turns those into a bad request, not a server error.
    if (handler.hasFailedOnStorage()) {
        fail(JsonResponse::serverError(response->error().errorText()));
        return;
    }
    // release() hands the response over to receive, which must free it from then on.
    if (const std::optional<JsonResponse> failure = storageFailureOf([&] { receive(owned.release()); })) {
        fail(*failure);
    }
}

void JsonRequestHandler::start()
{
    runAnsweringStorageFailure([this] { begin(); });
}

void JsonRequestHandler::runAnsweringStorageFailure(const std::function<void()>& step)
{
    const std::optional<JsonResponse> failure = storageFailureOf(step);
    // The step may have answered before storage failed; a second answer must not follow the first.
    if (failure && !m_hasAnswered) {
        finish(*failure);
    }
}

void JsonRequestHandler::begin()
{
    JsonResponse error;
    // The protocol handler takes what it needs from the request.
    const std::unique_ptr<client_server_protocol::Request> request(createRequestOrError(error));
    if (request == nullptr) {
        finish(error);
        return;
    }
    JsonResponse refusal;
    RequestHandler* handler = admitRequest(*request, &refusal);
    if (handler == nullptr) {
        finish(refusal);
        return;
    }
    // The handler is the sender: it lives while it emits.
    connect(
        handler, &RequestHandler::responseCreated, this, [this, handler](client_server_protocol::Response* response) {
            receiveProtocolResponse(
                *handler, response, [this](client_server_protocol::Response* owned) { onResponseCreated(owned); },
                [this](const JsonResponse& failure) {
                    // onResponseCreated() may already have finished the call before the failure
                    // came.
                    if (!m_hasAnswered) {
                        finish(failure);
                    }
                });
        });
    // A protocol handler that goes without answering must not leave the client waiting.
    connect(handler, &QObject::destroyed, this, [this] {
        // m_isAwaitingLaterStep marks a call whose answer is still to come after the protocol
        // handler has gone, so its end is no failure then.
        if (!m_hasAnswered && !m_isAwaitingLaterStep) {
            finish(JsonResponse::serverError(QStringLiteral("The request was not answered")));
        }
    });
    // Started only after both connections are made: a response emitted during start() would
    // otherwise be lost.
    handler->start();
}

// The caller owns the returned request; error is set only when that is null.
client_server_protocol::Request* JsonRequestHandler::createRequestOrError(JsonResponse& error)
{
    client_server_protocol::Request* request = createRequest();
    if (request == nullptr) {
        error = JsonResponse::badRequest(QStringLiteral("Cannot create Request"));
    }
    return request;
}

client_server_protocol::Request* JsonRequestHandler::createRequest()
{
    // Null stands for a request that cannot be built, so a subclass that does not override this
    // answers with a bad request.
    return nullptr;
}

QJsonObject JsonRequestHandler::responseToJson(const client_server_protocol::Response&)
{
    return QJsonObject();
}

JsonResponse JsonRequestHandler::createJsonResponse(const client_server_protocol::Response& response)
{
    // A refusal must not read as success.
    if (response.error().isError()) {
        return JsonResponse::badRequest(response.error().errorText());
    }
    return JsonResponse(responseToJson(response));
}

void JsonRequestHandler::onResponseCreated(client_server_protocol::Response* response)
{
    // Takes ownership of the response; an override has to do the same. It stays alive until the
    // answer has been built from it.
    const std::unique_ptr<client_server_protocol::Response> owned(response);
    finish(createJsonResponse(*response));
}

// For a subclass that has written the HTTP answer itself: ends the call without writing anything.
void JsonRequestHandler::finishSent()
{
    m_hasAnswered = true;
    deleteLater();
}

void JsonRequestHandler::finish(const JsonResponse& response)
{
    // Marked as answered before anything is written, so that whatever the writing sets off already
    // sees it. deleteLater() waits for the event loop, so callers up the stack can still read the
    // members. Without a context nothing is written, but the object still goes.
    m_hasAnswered = true;
    deleteLater();
    if (m_context != nullptr) {
        response.writeTo(m_context->response());
    }
}

} // namespace http_request_processor_impl
