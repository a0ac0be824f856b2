// Any byte stream, cut into reads of a length the first byte chooses, through the request reader
// of one connection: requests come out whole or the connection fails with a refusal that tells its
// cause; nothing else may happen.
#include "ReaderTestSupport.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

void ignoreHttpRequestMessages(QtMsgType, const QMessageLogContext&, const QString&)
{
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "http_request_reader_fuzz";
    static char* argv[] = { name, nullptr };
    static QCoreApplication* app = [] {
        qInstallMessageHandler(ignoreHttpRequestMessages);
        return new QCoreApplication(argc, argv);
    }();
    Q_UNUSED(app);
    if (size < 1) {
        return 0;
    }
    const qsizetype pieceSize = data[0] + 1;
    const QByteArray input(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    StreamReaderFixture fixture;
    for (qsizetype i = 0; i < input.size(); i += pieceSize) {
        fixture.feed(input.mid(i, pieceSize), pieceSize);
    }
    if (!fixture.areFailuresTold()) {
        std::fprintf(stderr, "a refusal without its cause\n");
        std::abort();
    }
    for (const auto& request : fixture.requests) {
        if (request->body().size() > 209715200 || request->method() < HttpRequest::Get
            || request->method() > HttpRequest::Patch) {
            std::fprintf(stderr, "impossible request\n");
            std::abort();
        }
    }
    return 0;
}
