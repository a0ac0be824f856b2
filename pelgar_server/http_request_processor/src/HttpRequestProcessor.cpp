/*
 * Makes the concrete processor while callers depend on the abstract class alone.
 */
#include "HttpRequestProcessor.h"

#include "impl/HttpRequestProcessorImpl.h"

HttpRequestProcessor* HttpRequestProcessor::create(
    PelgarServer* server, NetworkMessageProcessor* networkMessageProcessor, const QString& webRootDir, QObject* parent)
{
    // The parent deletes it; with a null parent the caller must.
    return new http_request_processor_impl::HttpRequestProcessorImpl(
        server, networkMessageProcessor, webRootDir, parent);
}
