/*
 * Turns multipart bodies into upload tasks, either one new message per room or more attachments on
 * an existing message. Both begin() methods carry one answer that starts as a 200: each check runs
 * only while it is still ok, and a refusal is sent at the end. Once a task is under way, the call
 * is answered from its finished signal instead. A share keeps its message and room list in the
 * handler, because each room's task is started from them in turn.
 */
#include "MultipartUploadJsonRequestHandlers.h"

#include "AttachmentEngine.h"
#include "Engine.h"
#include "HttpMultipartFormData.h"
#include "HttpRequest.h"
#include "HttpRequestContext.h"
#include "PelgarServer.h"
#include "TextMessage.h"
#include "TextMessageEngine.h"
#include "UploadTasks.h"
#include "UserValueBounds.h"

#include <QIODevice>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrl>
#include <QUrlQuery>

namespace http_request_processor_impl {

namespace multipart_uploads {

// The most a share's JSON part may hold: what one native protocol frame carries. The part is
// read into memory, and the body it comes in may be far larger.
constexpr qint64 kMaxJsonPartBytes = 8 * 1024 * 1024;

} // namespace multipart_uploads

// Callers decide by error, not by isNull(): a refusal of the files comes after the text was read
// and leaves a message that is not null. A body without a JSON part is refused even when it holds
// files.
MultipartTextMessage MultipartTextMessage::fromRequest(const HttpRequest& request, JsonResponse& error)
{
    MultipartTextMessage message;
    const QList<HttpMultipartFormPart>& parts = request.multipartFormData().parts();
    if (parts.isEmpty()) {
        error = JsonResponse::badRequest(QStringLiteral("Empty request body"));
        return message;
    }
    const std::optional<HttpMultipartFormPart> jsonPart = findJsonPart(parts);
    if (!jsonPart) {
        error = JsonResponse::badRequest(QStringLiteral("Message part not found"));
        return message;
    }
    const QString text = readContent(*jsonPart, error);
    if (!error.isOk()) {
        return message;
    }
    message.m_isNull = false;
    message.m_text = text;
    message.m_uploads = collectUploadEntries(parts, error);
    // Refused before any message is made for them.
    if (error.isOk()) {
        error = uploadEntriesRefusal(message.m_uploads);
    }
    return message;
}

std::optional<HttpMultipartFormPart> MultipartTextMessage::findJsonPart(const QList<HttpMultipartFormPart>& parts)
{
    for (const HttpMultipartFormPart& part : parts) {
        // A JSON document sent as a file is an upload, not the message, so file parts are passed
        // over. The prefix test also takes a type with parameters, such as "application/json;
        // charset=utf-8".
        if (!isFilePart(part) && part.hasData()
            && part.headers().contentType().trimmed().startsWith(
                QLatin1String("application/json"), Qt::CaseInsensitive)) {
            return part;
        }
    }
    return std::nullopt;
}

QString MultipartTextMessage::readContent(const HttpMultipartFormPart& part, JsonResponse& error)
{
    QIODevice* data = part.data().get();
    // Checked before anything is read into memory; a part of exactly 8388608 bytes still passes.
    if (data != nullptr && data->size() > multipart_uploads::kMaxJsonPartBytes) {
        error = JsonResponse::badRequest(QStringLiteral("Text message part too large"));
        return QString();
    }
    // Reading starts from the beginning wherever the device stands; a failed seek gives no bytes
    // and is refused as an empty part.
    const QByteArray bytes = data != nullptr && data->seek(0) ? data->readAll() : QByteArray();
    if (bytes.isEmpty()) {
        error = JsonResponse::badRequest(QStringLiteral("Empty text message part"));
        return QString();
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (document.isNull()) {
        error = JsonResponse(parseError);
        return QString();
    }
    error = JsonResponse();
    // Valid JSON without a string under "content", such as {"content": 5} or an array, gives an
    // empty text and no error.
    return document.object().value(QStringLiteral("content")).toString();
}

// For "roomId=4&roomId=x&roomId=4" the result is 4, 4, so that room gets two messages. The "rid"
// items count only when there is no "roomId" item at all: "roomId=x&rid=7" gives an empty list,
// which begin() refuses.
QList<qint64> ShareFilesJsonRequestHandler::roomIdsFromQuery() const
{
    if (context() == nullptr) {
        return {};
    }
    const QUrlQuery query(QUrl(context()->request()->target(), QUrl::TolerantMode));
    QStringList values = query.allQueryItemValues(QStringLiteral("roomId"));
    if (values.isEmpty()) {
        values = query.allQueryItemValues(QStringLiteral("rid"));
    }
    QList<qint64> roomIds;
    for (const QString& value : values) {
        bool isNumber = false;
        const qint64 roomId = value.toLongLong(&isNumber, 10);
        if (isNumber) {
            roomIds.append(roomId);
        }
    }
    return roomIds;
}

void ShareFilesJsonRequestHandler::begin()
{
    if (context() == nullptr) {
        deleteLater();
        return;
    }
    JsonResponse answer;
    m_roomIds = roomIdsFromQuery();
    if (m_roomIds.isEmpty()) {
        answer = JsonResponse::badRequest(QStringLiteral("Room ID required"));
    }
    if (answer.isOk()) {
        m_message = MultipartTextMessage::fromRequest(*context()->request(), answer);
    }
    if (answer.isOk()) {
        // Starts the first room only; onTaskFinished starts the others.
        answer = startTask(m_roomIds.first());
    }
    // After a successful start the answer is still the 200 form, and nothing is sent here: the
    // task's own result answers the call.
    if (!answer.isOk()) {
        finish(answer);
    }
}

JsonResponse ShareFilesJsonRequestHandler::startTask(qint64 roomId)
{
    auto* task = new CreateTextMessageTask(roomId, m_message.text(), m_message.uploads(), this);
    connect(task, &JsonRequestHandlerTask::finished, this, &ShareFilesJsonRequestHandler::onTaskFinished);
    return task->start();
}

// Walks the rooms by index. With rooms 4 and 9, the success of 4 moves the index to 1 and starts
// 9; the success of 9 finds no room at index 2 and answers the call, so the caller sees the last
// room's result. A failure in 4 answers at once and 9 is never started. Nothing here takes back
// messages made in earlier rooms.
void ShareFilesJsonRequestHandler::onTaskFinished(const JsonResponse& result)
{
    if (result.isOk() && m_roomIndex + 1 < m_roomIds.size()) {
        ++m_roomIndex;
        const JsonResponse started = startTask(m_roomIds.at(m_roomIndex));
        // A task that refuses to start emits no finished signal, so this slot would not run again
        // and the call has to be answered here.
        if (!started.isOk()) {
            finish(started);
        }
        return;
    }
    finish(result);
}

void PostAttachFileJsonRequestHandler::begin()
{
    if (context() == nullptr) {
        deleteLater();
        return;
    }
    JsonResponse answer;
    qint64 textMessageId = 0;
    // In "messages/12/attachments" piece 0 is "messages" and piece 1 is the ID.
    if (!pathNumberAt(1, &textMessageId)) {
        answer = JsonResponse::badRequest(QStringLiteral("Message ID required"));
    }
    QList<UploadEntry> uploads;
    if (answer.isOk()) {
        uploads = collectUploadEntries(context()->request()->multipartFormData().parts(), answer);
        if (uploads.isEmpty()) {
            answer = JsonResponse::badRequest(QStringLiteral("At least one attachment required"));
        } else {
            answer = uploadEntriesRefusal(uploads);
        }
    }
    TextMessage textMessage;
    if (answer.isOk()) {
        // The path names only the message; its room, which the task needs too, comes from the
        // stored message.
        textMessage = server()->engine()->textMessageEngine()->textMessageByTextMessageId(textMessageId);
        if (textMessage.isNull()) {
            answer = JsonResponse::badRequest(QStringLiteral("Invalid message ID"));
        }
    }
    // Refused whole before any is attached when the message cannot take them all; an upload
    // to it that starts meanwhile is held by each attachment's own check.
    if (answer.isOk()) {
        const qint64 held = server()
                                ->engine()
                                ->attachmentEngine()
                                ->attachmentCountsByTextMessageIds({ textMessageId })
                                .value(textMessageId);
        // The bound applies to old and new attachments together: 3 held and 2 uploaded are checked
        // as 5. An empty text means they fit.
        if (const QString pastBound = user_value_bounds::attachmentsRefusal(held + uploads.size());
            !pastBound.isEmpty()) {
            answer = JsonResponse::badRequest(pastBound);
        }
    }
    if (answer.isOk()) {
        auto* task = new AddAttachmentsTask(textMessage.roomId(), textMessageId, uploads, this);
        // Connected before start(), since the task may finish before start() returns.
        connect(task, &JsonRequestHandlerTask::finished, this, [this](const JsonResponse& result) { finish(result); });
        answer = task->start();
    }
    if (!answer.isOk()) {
        finish(answer);
    }
}

} // namespace http_request_processor_impl
