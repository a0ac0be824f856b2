#pragma once

#include "JsonResponse.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>

class HttpRequestContext;
class NetworkMessageProcessor;
class PelgarServer;
class RequestHandler;

namespace client_server_protocol {
class Request;
class Response;
} // namespace client_server_protocol

namespace http_request_processor_impl {

// One web API call: builds the protocol request a native client would send, runs it through
// the same gate and request handler, and answers with the response as JSON.
// Created by the router without a parent; deletes itself once it has answered.
class JsonRequestHandler : public QObject {
public:
    JsonRequestHandler() = default;

    void init(qint64 userId, const QByteArray& userSessionId, HttpRequestContext* context,
        NetworkMessageProcessor* networkMessageProcessor);

    qint64 userId() const { return m_userId; }
    const QByteArray& userSessionId() const { return m_userSessionId; }
    // Null once the client's connection is gone.
    HttpRequestContext* context() const;
    NetworkMessageProcessor* networkMessageProcessor() const { return m_networkMessageProcessor; }
    PelgarServer* server() const;

    // The request path below "/api/v1/" cut at "/"; a piece that is not a decimal number gives
    // false.
    bool pathNumberAt(int index, qint64* number) const;

    // Passes the request through the gate of every transport (session, inactivity, permission,
    // handler): its protocol handler, neither connected nor started, or null with the answer to
    // the refused call in `refusal`.
    RequestHandler* admitRequest(const client_server_protocol::Request& request, JsonResponse* refusal) const;
    // The one answer to a call whose request the gate, or the web layer in its stead, refuses.
    static JsonResponse refusalOf(const client_server_protocol::Request& request);
    // Hands the protocol handler's response (and its ownership) to receive, under the storage
    // guard. A response that reports a storage failure of the handler goes to fail instead as
    // a server error, the call having failed through no fault of the caller's; so does a
    // storage failure in receive.
    static void receiveProtocolResponse(const RequestHandler& handler, client_server_protocol::Response* response,
        const std::function<void(client_server_protocol::Response*)>& receive,
        const std::function<void(const JsonResponse&)>& fail);

    // Runs begin(); a storage failure in it, or in the handling of the protocol response, is
    // answered with a server error.
    void start();
    virtual client_server_protocol::Request* createRequestOrError(JsonResponse& error);
    // On the heap, the caller's to delete; null when the call cannot be made.
    virtual client_server_protocol::Request* createRequest();
    virtual QJsonObject responseToJson(const client_server_protocol::Response& response);
    // A response that carries an error answers 400 with its text; else 200 with
    // responseToJson.
    virtual JsonResponse createJsonResponse(const client_server_protocol::Response& response);
    virtual void onResponseCreated(client_server_protocol::Response* response);

protected:
    // The base flow: the protocol request through its handler, answered with its response.
    virtual void begin();
    // Writes the answer unless the connection has gone meanwhile, and goes.
    void finish(const JsonResponse& response);
    // The answer went out by another way (a file streamed by the response): the call is done.
    void finishSent();
    // The call is answered by a later step of its own (a thumbnail from the picture workers),
    // after its protocol handler has gone: that handler's end does not leave it unanswered.
    void awaitLaterStep() { m_isAwaitingLaterStep = true; }
    // Runs a step; a storage failure in it answers the call, unless it has been answered.
    void runAnsweringStorageFailure(const std::function<void()>& step);
    bool hasAnswered() const { return m_hasAnswered; }

private:
    qint64 m_userId = -1;
    QByteArray m_userSessionId;
    QPointer<HttpRequestContext> m_context;
    NetworkMessageProcessor* m_networkMessageProcessor = nullptr;
    bool m_hasAnswered = false;
    bool m_isAwaitingLaterStep = false;
};

} // namespace http_request_processor_impl
