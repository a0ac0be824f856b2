// A response body, its status and the request's Range and If-Range chosen by the input, written
// through the response readers in slices the input chooses: the header block and the body bytes
// sent must agree with each other and with the body.
#include "HttpRequest.h"
#include "HttpRequestContext.h"
#include "HttpResponse.h"
#include "impl/HttpResponseReaders.h"

#include <QBuffer>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

void ignoreResponseMessages(QtMsgType, const QMessageLogContext&, const QString&)
{
}

[[noreturn]] void failResponse(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Static because the application object outlives this call and goes on using them.
    static int argc = 1;
    static char name[] = "http_response_reader_fuzz";
    static char* argv[] = { name, nullptr };
    static QCoreApplication* app = [] {
        qInstallMessageHandler(ignoreResponseMessages);
        return new QCoreApplication(argc, argv);
    }();
    Q_UNUSED(app);
    // Two bytes of choices and at least one byte for the fields.
    if (size < 3) {
        return 0;
    }
    // Byte 0: status and content type; byte 1: slice size; then Range, If-Range and body, split
    // at the first two NUL bytes.
    const bool isOk = (data[0] & 1) != 0;
    const bool isOctetStream = (data[0] & 2) != 0;
    const qint64 sliceSize = data[1] + 1;
    // For example, "bytes=2-", NUL, NUL, "hello" gives that Range, an empty If-Range and the body
    // "hello".
    const QList<QByteArray> fields
        = QByteArray(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2)).split('\0');
    const QByteArray range = fields.value(0);
    const QByteArray ifRange = fields.value(1);
    // Joining the rest with NUL again puts back the NUL bytes that belong to the body, so a body
    // may hold them.
    const QByteArray body = fields.mid(2).join('\0');

    HttpHeaders requestHeaders;
    requestHeaders.add(QStringLiteral("Range"), QString::fromLatin1(range));
    if (!ifRange.isEmpty()) {
        requestHeaders.add(QStringLiteral("If-Range"), QString::fromLatin1(ifRange));
    }
    auto* request = new HttpRequest(
        nullptr, HttpRequest::Get, QStringLiteral("/"), requestHeaders, QByteArray(), HttpMultipartFormData());
    HttpRequestContext context(nullptr, request);
    HttpResponse* response = context.response();
    response->setStatusCode(isOk ? 200 : 404);
    if (isOctetStream) {
        response->setContentType(QStringLiteral("application/octet-stream"));
        // The ETag is the very text of If-Range, so a non-empty If-Range can match it and let the
        // range apply.
        response->headers().set(QStringLiteral("ETag"), QString::fromLatin1(ifRange));
    }
    response->setMessageBody(body);

    using namespace http_server_core_impl;
    HttpResponseBodyReader* bodyReader = HttpResponseBodyReader::create(&context, &context);
    if (bodyReader == nullptr) {
        failResponse("no body reader");
    }
    HttpResponseHeadersReader headersReader;
    if (!headersReader.open(&context)) {
        failResponse("headers not opened");
    }
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    while (!headersReader.atEnd()) {
        // The buffer takes whatever it is given, so a write of 0 bytes before the end would make
        // this loop endless and counts as a failure.
        if (headersReader.writeTo(&out, 2048) <= 0) {
            failResponse("header bytes stalled");
        }
    }
    // Headers and body go into one buffer; this size is where the body starts.
    const qsizetype headerSize = out.data().size();
    while (!bodyReader->atEnd()) {
        if (bodyReader->writeTo(&out, sliceSize) < 0) {
            failResponse("body write failed");
        }
    }
    const QByteArray sent = out.data().mid(headerSize);
    // Read after both readers have run, so it is compared with what was really sent.
    const qint64 length = response->headers().contentLength();
    if (length != sent.size() || !out.data().left(headerSize).endsWith("\r\n\r\n")) {
        failResponse("Content-Length differs from the body sent");
    }
    // Only 200 or 404 was set above, so a 206 or 416 here comes from the handling of the range.
    const int status = response->statusCode().value();
    if ((status == 200 || status == 404) && sent != body) {
        failResponse("whole body differs");
    }
    // For the body "hello" a range from offset 2 sends "llo", which passes; "ell" from the middle
    // would not.
    if (status == 206 && !body.endsWith(sent)) {
        failResponse("range is not the body's tail");
    }
    // An unsatisfiable range must send no body bytes at all.
    if (status == 416 && !sent.isEmpty()) {
        failResponse("416 with a body");
    }
    return 0;
}
