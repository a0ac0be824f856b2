#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class HttpMultipartFormPart;
class QIODevice;

namespace http_request_processor_impl {

class JsonResponse;

// One file of a multipart body. The data is the part's spooled temporary file, shared with the
// parsed request and every copy of the entry, so that nothing of it is held in memory.
struct UploadEntry {
    QString fileName;
    // The SHA-1 the client declares; empty when it declares none.
    QByteArray checksum;
    std::shared_ptr<QIODevice> data;
};

// The filename parameter of the part's Content-Disposition (quoted or bare); empty without one.
QString fileNameOfPart(const HttpMultipartFormPart& part);
// A file part has a file name and at least one byte of data.
bool isFilePart(const HttpMultipartFormPart& part);
UploadEntry uploadEntryOf(const HttpMultipartFormPart& part);
// One entry per file part, in part order; none when error already holds a failure.
QList<UploadEntry> collectUploadEntries(const QList<HttpMultipartFormPart>& parts, const JsonResponse& error);
// 400 for the first entry whose file name or declared checksum is past its bound, as the
// attachment requests would refuse it; OK when all fit.
JsonResponse uploadEntriesRefusal(const QList<UploadEntry>& entries);

} // namespace http_request_processor_impl
