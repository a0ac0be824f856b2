#pragma once

#include "JsonRequestHandler.h"
#include "UploadEntry.h"

#include <QList>
#include <QString>

#include <optional>

class HttpRequest;

// Calls that take multipart/form-data bodies: sharing files as a new message into several
// rooms, and attaching files to a message. The upload tasks do the work.
namespace http_request_processor_impl {

// The body of a share: the text of its JSON part and the files of its file parts.
class MultipartTextMessage {
public:
    // Null, with error set, when the body has no parts, no JSON part with data, or one that
    // is empty or not JSON.
    static MultipartTextMessage fromRequest(const HttpRequest& request, JsonResponse& error);
    // The first part that is no file part, has data and is declared as JSON.
    static std::optional<HttpMultipartFormPart> findJsonPart(const QList<HttpMultipartFormPart>& parts);
    static QString readContent(const HttpMultipartFormPart& part, JsonResponse& error);

    bool isNull() const { return m_isNull; }
    const QString& text() const { return m_text; }
    const QList<UploadEntry>& uploads() const { return m_uploads; }

private:
    bool m_isNull = true;
    QString m_text;
    QList<UploadEntry> m_uploads;
};

// One new message with the same text and files into each room of the query, strictly one room
// after another; the first failure ends the call.
class ShareFilesJsonRequestHandler : public JsonRequestHandler {
public:
    // The "roomId" items of the query in their order, or else its "rid" items; values that
    // are not numbers are dropped, repeats kept.
    QList<qint64> roomIdsFromQuery() const;

protected:
    void begin() override;

private:
    JsonResponse startTask(qint64 roomId);
    void onTaskFinished(const JsonResponse& result);

    QList<qint64> m_roomIds;
    MultipartTextMessage m_message;
    qsizetype m_roomIndex = 0;
};

class PostAttachFileJsonRequestHandler : public JsonRequestHandler {
protected:
    void begin() override;
};

} // namespace http_request_processor_impl
