// Any multipart body of a file share, as the web API reads it after the kit: the JSON part's
// text, the file parts' names and declared checksums, and the Content-Disposition a download of
// each name would carry, which must stay one quoted header value.
#include "HttpRequest.h"
#include "ReaderTestSupport.h"
#include "impl/DownloadJsonRequestHandlers.h"
#include "impl/JsonResponse.h"
#include "impl/MultipartUploadJsonRequestHandlers.h"
#include "impl/UploadEntry.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

void ignoreMessages(QtMsgType, const QMessageLogContext&, const QString&)
{
}

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

// Inside the quotes every quote and backslash is escaped, and nothing is a control character.
void checkDisposition(const QString& value)
{
    const QString prefix = QStringLiteral("inline; filename=\"");
    check(value.startsWith(prefix) && value.endsWith(QLatin1Char('"')) && value.size() > prefix.size(),
        "an unquoted disposition");
    const QString inner = value.mid(prefix.size(), value.size() - prefix.size() - 1);
    for (qsizetype i = 0; i < inner.size(); ++i) {
        check(inner.at(i).category() != QChar::Other_Control, "a control character in the disposition");
        if (inner.at(i) == QLatin1Char('\\')) {
            check(i + 1 < inner.size() && (inner.at(i + 1) == QLatin1Char('\\') || inner.at(i + 1) == QLatin1Char('"')),
                "a lone backslash in the disposition");
            ++i;
        } else {
            check(inner.at(i) != QLatin1Char('"'), "an unescaped quote in the disposition");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "web_api_upload_parts_fuzz";
    static char* argv[] = { name, nullptr };
    static QCoreApplication* app = [] {
        qInstallMessageHandler(ignoreMessages);
        return new QCoreApplication(argc, argv);
    }();
    Q_UNUSED(app);
    using namespace http_request_processor_impl;
    const QByteArray input = "POST /api/v1/share-files?roomId=1 HTTP/1.1\r\nContent-Type: multipart/form-data; "
                             "boundary=XyZ\r\n\r\n"
        + QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    StreamReaderFixture fixture;
    fixture.feed(input, input.size());
    for (const auto& request : fixture.requests) {
        JsonResponse error;
        const MultipartTextMessage message = MultipartTextMessage::fromRequest(*request, error);
        check(message.isNull() != error.isOk(), "a parsed body with an error, or an error without one");
        for (const UploadEntry& upload : message.uploads()) {
            check(
                !upload.fileName.isEmpty() && upload.data && upload.data->size() > 0, "an upload without name or data");
            checkDisposition(inlineContentDisposition(upload.fileName));
        }
    }
    return 0;
}
