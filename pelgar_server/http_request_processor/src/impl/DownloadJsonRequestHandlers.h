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
};

// The value of a Content-Disposition that shows the file inline under its name: quotes and
// backslashes escaped and control characters left out, so that no uploaded name can end the
// quoted text or the header.
QString inlineContentDisposition(const QString& fileName);

} // namespace http_request_processor_impl
