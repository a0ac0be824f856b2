// Any multipart body, cut into reads of a length the first byte chooses: every part that comes out
// holds data in which its delimiter never appears, and declaring the body's length changes where
// the body ends, never what its parts hold.
#include "ReaderTestSupport.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

void ignoreMultipartMessages(QtMsgType, const QMessageLogContext&, const QString&)
{
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // QCoreApplication keeps a reference to argc and uses argv for its whole life, so they are
    // static, not locals.
    static int argc = 1;
    static char name[] = "http_multipart_reader_fuzz";
    static char* argv[] = { name, nullptr };
    static QCoreApplication* app = [] {
        qInstallMessageHandler(ignoreMultipartMessages);
        return new QCoreApplication(argc, argv);
    }();
    Q_UNUSED(app);
    if (size < 1) {
        return 0;
    }
    // Between 1 and 256, never 0, which would keep the feeding loop from advancing.
    const qsizetype pieceSize = data[0] + 1;
    const QByteArray body(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    // The blank line that ends the headers is left out, so that a Content-Length can still be
    // added below.
    const QByteArray head = "POST / HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n";
    QList<QByteArray> firstParts[2];
    // The first pass declares no length, the second one does; both use the same body and piece
    // size.
    for (int declared = 0; declared < 2; ++declared) {
        const QByteArray input
            = head + (declared ? "Content-Length: " + QByteArray::number(body.size()) + "\r\n" : "") + "\r\n" + body;
        StreamReaderFixture fixture;
        // The last piece may be shorter: 10 bytes in pieces of 4 are fed as 4, 4 and 2.
        for (qsizetype i = 0; i < input.size(); i += pieceSize) {
            fixture.feed(input.mid(i, pieceSize), pieceSize);
        }
        if (!fixture.areFailuresTold()) {
            std::fprintf(stderr, "a refusal without its cause\n");
            std::abort();
        }
        for (const auto& request : fixture.requests) {
            for (const HttpMultipartFormPart& part : request->multipartFormData().parts()) {
                // Rewinds first, so that the data is read from its start wherever the device
                // stood.
                part.data()->seek(0);
                const QByteArray partData = part.data()->readAll();
                if (partData.contains("\r\n--XyZ\r\n") || partData.contains("\r\n--XyZ--\r\n")) {
                    std::fprintf(stderr, "a delimiter inside part data\n");
                    std::abort();
                }
                // Only the first request is compared between the passes, because where its body
                // ends decides what is read as a further request.
                if (request == fixture.requests.front()) {
                    firstParts[declared].append(partData);
                }
            }
        }
        // Marks a pass that gave no request, as opposed to an empty list from a request without
        // parts.
        if (fixture.requests.empty()) {
            firstParts[declared] = { "none" };
        }
    }
    // The parts are compared only when both passes gave a request; one pass may refuse what the
    // other accepts.
    if (firstParts[0] != QList<QByteArray> { "none" } && firstParts[1] != QList<QByteArray> { "none" }
        && firstParts[0] != firstParts[1]) {
        std::fprintf(stderr, "a declared length changed the parts\n");
        std::abort();
    }
    return 0;
}
