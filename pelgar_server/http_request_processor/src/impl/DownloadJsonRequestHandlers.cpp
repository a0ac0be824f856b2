/*
 * Answers the web API's downloads: an attachment's description or file, a user's picture and a
 * private room's picture. Each handler turns the id in the path into a protocol request, and its
 * onResponseCreated turns the protocol response into the HTTP answer. Files and pictures are
 * written straight to the HttpResponse and closed with finishSent(), while errors and JSON go
 * through finish(). The room picture takes a further step, as thumbnails are fetched one after
 * another through callbacks.
 */
#include "DownloadJsonRequestHandlers.h"

#include "Attachment.h"
#include "AttachmentFileStorage.h"
#include "AttachmentSet.h"
#include "AttachmentsRequest.h"
#include "AttachmentsResponse.h"
#include "DescriptorReserve.h"
#include "Engine.h"
#include "FlatSet.h"
#include "HttpRequest.h"
#include "HttpRequestContext.h"
#include "HttpResponse.h"
#include "JsonForms.h"
#include "PelgarServer.h"
#include "RoomSet.h"
#include "RoomsByRoomIdsRequest.h"
#include "RoomsByRoomIdsResponse.h"
#include "UserPictureEngine.h"
#include "UserThumbnailsRequest.h"
#include "UserThumbnailsResponse.h"
#include "UserToRoomRelationSet.h"

#include <QDebug>
#include <QFile>
#include <QMimeDatabase>

#include <memory>

namespace http_request_processor_impl {

using client_server_protocol::AttachmentsRequest;
using client_server_protocol::AttachmentsResponse;
using client_server_protocol::Request;
using client_server_protocol::Response;
using client_server_protocol::RoomsByRoomIdsRequest;
using client_server_protocol::RoomsByRoomIdsResponse;
using client_server_protocol::UserThumbnailsRequest;
using client_server_protocol::UserThumbnailsResponse;

namespace downloads {

// The two Content-Disposition kinds: inline lets the browser show the content, attachment makes it
// save the file.
const QString kInline = QStringLiteral("inline");
const QString kAttachment = QStringLiteral("attachment");

JsonResponse withoutText(int statusCode)
{
    return JsonResponse(HttpResponseStatusCode(statusCode), QString());
}

// Users' files and pictures are served from the API's own origin: should a browser ever take
// one for a page, it gets an origin of its own and runs no script.
void setUploadedContentPolicy(HttpHeaders& headers)
{
    headers.set(QStringLiteral("Content-Security-Policy"), QStringLiteral("sandbox"));
}

// The answer with a picture, or 404 when there is none: an empty body is no JPEG.
JsonResponse sendPicture(HttpResponse* response, const QByteArray& jpeg)
{
    if (jpeg.isEmpty()) {
        return withoutText(404);
    }
    HttpHeaders& headers = response->headers();
    headers.set(QStringLiteral("Content-Length"), QString::number(jpeg.size()));
    headers.set(QStringLiteral("Content-Type"), QStringLiteral("image/jpeg"));
    headers.set(QStringLiteral("Content-Disposition"), contentDisposition(kInline, QStringLiteral("avatar.jpg")));
    setUploadedContentPolicy(headers);
    response->setStatusCode(200);
    response->send(jpeg);
    // An ok result tells the caller that the answer has already been sent, so it must call
    // finishSent() and not finish().
    return JsonResponse();
}

} // namespace downloads

using downloads::withoutText;

// Tells which types a browser may show in place; anything else, such as text/html, is handed out
// as a download. The SVG test must come first, because image/svg+xml would otherwise pass as an
// image.
bool isPassiveMimeType(const QString& mimeTypeName)
{
    // SVG is a picture that holds script.
    if (mimeTypeName.contains(QLatin1String("svg"))) {
        return false;
    }
    if (mimeTypeName == QLatin1String("application/pdf") || mimeTypeName == QLatin1String("text/plain")) {
        return true;
    }
    return mimeTypeName.startsWith(QLatin1String("image/")) || mimeTypeName.startsWith(QLatin1String("audio/"))
        || mimeTypeName.startsWith(QLatin1String("video/"));
}

// Builds the header value with the file name as a quoted string. A quote or backslash gets a
// backslash before it, so a"b.txt becomes a\"b.txt and can't end the string early.
QString contentDisposition(const QString& disposition, const QString& fileName)
{
    QString quoted;
    quoted.reserve(fileName.size() + 2);
    for (const QChar c : fileName) {
        // Control characters are dropped, as a line break in a name would otherwise end the header
        // and start another.
        if (c.category() == QChar::Other_Control) {
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\\')) {
            quoted.append(QLatin1Char('\\'));
        }
        quoted.append(c);
    }
    return disposition + QStringLiteral("; filename=\"") + quoted + QLatin1Char('"');
}

// The same request serves both the description and the file; which one is wanted is decided once
// the response is there. Null when the path gives no number.
Request* GetAttachmentJsonRequestHandler::createRequest()
{
    qint64 attachmentId = 0;
    if (!pathNumberAt(1, &attachmentId)) {
        return nullptr;
    }
    return new AttachmentsRequest(Request::generateRequestId(), { attachmentId });
}

void GetAttachmentJsonRequestHandler::onResponseCreated(Response* response)
{
    // The handler owns the response. The pointers cast from it are valid only until this method
    // returns.
    const std::unique_ptr<Response> owned(response);
    const auto* found = dynamic_cast<const AttachmentsResponse*>(response);
    // The cast gives null for a response of any other kind, which is answered with 500.
    if (found == nullptr || context() == nullptr) {
        finish(withoutText(500));
        return;
    }
    if (found->attachments().isEmpty()) {
        finish(withoutText(404));
        return;
    }
    const Attachment attachment = found->attachments().list().first();
    // With the prefix cut off, a path of two pieces asks for the JSON description, and a longer
    // one ends in the file name. Splitting comes before decoding, so a %2F in the path stays part
    // of the name.
    const QStringList pieces = context()->request()->path().mid(int(qstrlen("/api/v1/"))).split(QLatin1Char('/'));
    if (pieces.size() == 2) {
        finish(JsonResponse(attachmentToJson(attachment)));
        return;
    }
    const QString fileName = QString::fromUtf8(QByteArray::fromPercentEncoding(pieces.last().toUtf8()));
    // The name in the path must match the stored one exactly: a%20b.txt fits only an attachment
    // named "a b.txt".
    if (fileName != attachment.fileName()) {
        finish(withoutText(404));
        return;
    }
    const JsonResponse sent = sendAttachmentFile(attachment);
    if (sent.isOk()) {
        finishSent();
    } else {
        finish(sent);
    }
}

// Sends the stored file or returns the error to answer with. The caller must have checked that
// context() is not null.
JsonResponse GetAttachmentJsonRequestHandler::sendAttachmentFile(const Attachment& attachment)
{
    const AttachmentFileStorage* store = AttachmentFileStorage::instance(server());
    if (store == nullptr) {
        return withoutText(500);
    }
    // Until release() below, the unique_ptr closes the file on every early return.
    auto file = std::make_unique<QFile>(store->attachmentFilePathName(attachment.attachmentId()));
    if (!file->open(QIODevice::ReadOnly)) {
        return withoutText(file->exists() ? 500 : 404);
    }
    // The answer declares the attachment's size: a file of another length (an upload not whole,
    // one that failed its check) would break the answer or hand out bytes that are not the file.
    if (file->size() != attachment.fileSize()) {
        qCritical().noquote() << "Attachment file of" << file->size() << "bytes where its attachment has"
                              << attachment.fileSize() << "- not sent:" << file->fileName();
        return withoutText(500);
    }
    // Held open while it is sent: a client must not take what the server keeps for itself.
    if (DescriptorReserve::closeWhenInReserve(file.get())) {
        return JsonResponse::outOfDescriptors();
    }
    HttpResponse* response = context()->response();
    HttpHeaders& headers = response->headers();
    // The type comes from the name's extension alone; the file's contents are not looked at.
    const QString mimeTypeName
        = QMimeDatabase().mimeTypeForFile(attachment.fileName(), QMimeDatabase::MatchExtension).name();
    headers.set(QStringLiteral("Content-Length"), QString::number(attachment.fileSize()));
    headers.set(QStringLiteral("Content-Type"), mimeTypeName);
    headers.set(QStringLiteral("Content-Disposition"),
        contentDisposition(
            isPassiveMimeType(mimeTypeName) ? downloads::kInline : downloads::kAttachment, attachment.fileName()));
    downloads::setUploadedContentPolicy(headers);
    // Only the user's own browser may keep the file, not a shared cache, and for 86400 seconds,
    // which is 24 hours.
    headers.set(QStringLiteral("Cache-Control"), QStringLiteral("private, max-age=86400"));
    response->setStatusCode(200);
    // The response takes the file over and streams it.
    response->send(file.release());
    return JsonResponse();
}

Request* GetUserAvatarJsonRequestHandler::createRequest()
{
    qint64 userId = 0;
    if (!pathNumberAt(1, &userId)) {
        return nullptr;
    }
    return new UserThumbnailsRequest(Request::generateRequestId(), FlatSet<qint64>({ userId }));
}

void GetUserAvatarJsonRequestHandler::onResponseCreated(Response* response)
{
    const std::unique_ptr<Response> owned(response);
    const auto* thumbnails = dynamic_cast<const UserThumbnailsResponse*>(response);
    if (thumbnails == nullptr || context() == nullptr) {
        finish(withoutText(500));
        return;
    }
    // No entry at all gives 404 here; an entry with empty bytes gives the same in sendPicture().
    if (thumbnails->userThumbnails().isEmpty()) {
        finish(withoutText(404));
        return;
    }
    const JsonResponse sent = downloads::sendPicture(context()->response(), thumbnails->userThumbnails().first());
    sent.isOk() ? finishSent() : finish(sent);
}

Request* GetRoomAvatarJsonRequestHandler::createRequest()
{
    qint64 roomId = 0;
    if (!pathNumberAt(1, &roomId)) {
        return nullptr;
    }
    return new RoomsByRoomIdsRequest(Request::generateRequestId(), FlatSet<qint64>({ roomId }));
}

void GetRoomAvatarJsonRequestHandler::onResponseCreated(Response* response)
{
    const std::unique_ptr<Response> owned(response);
    const auto* rooms = dynamic_cast<const RoomsByRoomIdsResponse*>(response);
    if (rooms == nullptr || context() == nullptr) {
        finish(withoutText(500));
        return;
    }
    // Only a private room has a picture: its other member's.
    if (rooms->rooms().isEmpty() || !(rooms->rooms().list().first().roomType() == RoomType::Private)) {
        finish(withoutText(404));
        return;
    }
    // Leaves out the asking user: with members 3 and 8 and user 3 asking, the list is [8].
    QList<qint64> otherMemberIds = rooms->userToRoomRelations().userIds().list();
    otherMemberIds.removeAll(userId());
    // The thumbnail arrives through a callback, so the answer may still be open when this method
    // returns. This must be called before the search starts.
    awaitLaterStep();
    sendFirstThumbnail(otherMemberIds);
}

// Tries the members in order until one has a picture. For [7, 9] where 7 has none, the callback
// calls this again with [9]; if 9 has none either, the empty list ends the search with 404.
void GetRoomAvatarJsonRequestHandler::sendFirstThumbnail(QList<qint64> memberIds)
{
    if (memberIds.isEmpty()) {
        finish(withoutText(404));
        return;
    }
    const qint64 memberId = memberIds.takeFirst();
    // The remaining ids are captured by value, since the local list may be gone when the callback
    // runs.
    server()->engine()->userPictureEngine()->userThumbnailLater(
        memberId, this, [this, memberIds](const QByteArray& thumbnail) {
            runAnsweringStorageFailure([&] {
                if (thumbnail.isEmpty()) {
                    sendFirstThumbnail(memberIds);
                    return;
                }
                // Checked again, as the context may have gone since the request for the thumbnail
                // was made.
                if (context() == nullptr) {
                    finish(withoutText(500));
                    return;
                }
                const JsonResponse sent = downloads::sendPicture(context()->response(), thumbnail);
                sent.isOk() ? finishSent() : finish(sent);
            });
        });
}

} // namespace http_request_processor_impl
