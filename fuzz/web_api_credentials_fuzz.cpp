// The web API's readings of what a client sends before it is let in: the session cookie of a
// request, and the Origin and Host headers of a WebSocket handshake's header block.
#include "HttpHeaders.h"
#include "HttpRequest.h"
#include "impl/OriginCheck.h"
#include "impl/PelgarUserSessionIdCookie.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Refused cookies are logged at every input; the log would only slow the run down.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<QByteArray> lines = bytes.split('\n');
    const QString origin = http_request_processor_impl::headerOfRequestLines(lines, "Origin");
    const QString host = http_request_processor_impl::headerOfRequestLines(lines, "Host");
    for (const bool isEncrypted : { true, false }) {
        http_request_processor_impl::isCrossOrigin(origin, host, isEncrypted);
    }
    HttpHeaders headers;
    headers.set(QStringLiteral("Cookie"), QString::fromLatin1(bytes));
    const HttpRequest request(nullptr, HttpRequest::Get, QStringLiteral("/api/v1/events"), headers, {}, {});
    http_request_processor_impl::PelgarUserSessionIdCookie::getFrom(&request);
    return 0;
}
