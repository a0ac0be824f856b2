#pragma once

#include "JsonRequestHandler.h"

class Attachment;
class HttpResponse;

// Calls that answer with bytes rather than JSON when they succeed: an attachment's file (or its
// JSON description when the path names no file), a user's picture and a private room's
// picture. Their failures are JSON answers without an error text.
namespace http_request_processor_impl {

class GetAttachmentJsonRequestHandler : public JsonRequestHandler {
public:
    client_server_protocol::Request* createRequest() override;
    void onResponseCreated(client_server_protocol::Response* response) override;

private:
    JsonResponse sendAttachmentFile(const Attachment& attachment);
};

class GetUserAvatarJsonRequestHandler : public JsonRequestHandler {
public:
    client_server_protocol::Request* createRequest() override;
    void onResponseCreated(client_server_protocol::Response* response) override;
};

class GetRoomAvatarJsonRequestHandler : public JsonRequestHandler {
public:
    client_server_protocol::Request* createRequest() override;
    void onResponseCreated(client_server_protocol::Response* response) override;

private:
    // The first of these members' thumbnails that is not empty, made by the picture engine's
    // workers where not kept; 404 when none is.
    void sendFirstThumbnail(QList<qint64> memberIds);
};

// The value of a Content-Disposition of the file under its name, shown inline or saved
// (attachment): quotes and backslashes escaped and control characters left out, so that no
// uploaded name can end the quoted text or the header.
QString contentDisposition(const QString& disposition, const QString& fileName);

// Whether a browser may show a file of this MIME type inline: only types it displays without
// running anything of the file's own (pictures other than SVG, sound, video, PDF, plain text).
// Anything else (HTML, XHTML, SVG, XML, scripts, the unknown) would be a page of our origin
// that runs with the viewer's session, so it is only ever saved.
bool isPassiveMimeType(const QString& mimeTypeName);

} // namespace http_request_processor_impl
