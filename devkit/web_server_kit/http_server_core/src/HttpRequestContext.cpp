/*
 * Binds a request and a fresh response to one parent, so that deleting the context frees both and
 * the response's signal reaches the context's listeners.
 */
#include "HttpRequestContext.h"

#include "HttpRequest.h"
#include "HttpResponse.h"

HttpRequestContext::HttpRequestContext(HttpServer* server, HttpRequest* request, QObject* parent)
    : QObject(parent)
    , m_server(server)
    , m_request(request)
    , m_response(new HttpResponse(this))
{
    m_request->setParent(this);
    connect(m_response, &HttpResponse::responseReady, this, &HttpRequestContext::responseReady);
}
