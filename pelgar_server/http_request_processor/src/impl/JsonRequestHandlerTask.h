#pragma once

#include "JsonResponse.h"
#include "Response.h"

#include <QObject>

#include <functional>

class AttachmentEngine;
class AttachmentFileStorage;
class PelgarServer;

namespace client_server_protocol {
class Request;
} // namespace client_server_protocol

namespace http_request_processor_impl {

class JsonRequestHandler;

// One step of a web API call that needs several protocol requests in a row. A child of the
// handler that answers the call, so that it goes with that handler.
//
// start() returning the 200 form means the task is under way: it emits finished exactly once,
// possibly before start() returns, and then deletes itself; connect finished first. Any other
// result means it never started: it has scheduled its own deletion and emits nothing.
class JsonRequestHandlerTask : public QObject {
    Q_OBJECT

public:
    explicit JsonRequestHandlerTask(JsonRequestHandler* handler);

    virtual JsonResponse start() = 0;

    JsonRequestHandler* handler() const { return m_handler; }

signals:
    void finished(const http_request_processor_impl::JsonResponse& result);

public slots:
    // Takes the response over.
    virtual void onResponseCreated(client_server_protocol::Response* response);

protected:
    // Emits finished and schedules the deletion; a second call is ignored, so that a signal
    // already queued for a finished task cannot answer twice.
    void finish(const JsonResponse& result);
    bool isFinished() const { return m_isFinished; }
    // Starts the next task of the chain and finishes with its result.
    void continueWith(JsonRequestHandlerTask* next);
    // The refusal of start(): the task goes without a word.
    JsonResponse refuseStart(const JsonResponse& result);
    // Passes the request through the caller's gate and starts its protocol handler with the
    // answer connected to onResponseCreated; false, with the gate's refusal in `refusal`, when
    // the gate refuses it.
    bool tryStartRequest(const client_server_protocol::Request& request, JsonResponse* refusal);
    // The 200 form once the request is under way, else the gate's refusal.
    JsonResponse startRequestOrRefuse(const client_server_protocol::Request& request);
    // The response as the class the task waits for; null, with the task finished with the
    // text, when it is another.
    template <typename R> const R* responseAs(const client_server_protocol::Response* response, const QString& nullText)
    {
        const auto* expected = dynamic_cast<const R*>(response);
        if (expected == nullptr) {
            finish(JsonResponse::serverError(nullText));
        }
        return expected;
    }

    PelgarServer* server() const;
    AttachmentEngine* attachmentEngine() const;
    AttachmentFileStorage* attachmentFileStorage() const;

    // Runs a step that answers later (a signal's slot); a storage failure in it finishes the
    // task with the server error that answers the call.
    void runFinishingOnStorageFailure(const std::function<void()>& step);

private:
    void onRequestHandlerDestroyed();

    JsonRequestHandler* const m_handler;
    bool m_isFinished = false;
    bool m_isAwaitingResponse = false;
};

} // namespace http_request_processor_impl
