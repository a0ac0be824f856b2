#pragma once

#include "EntityIdToLastModifiedMap.h"
#include "TextMessagePagesRequest.h"

#include <QObject>
#include <QRunnable>

namespace client_server_protocol {
class TextMessagePagesResponse;
}

namespace network_message_processor_impl {

// Cuts a room's id-to-last-modified map into checksummed pages on a pool thread: hashing a
// large room would hold up the main thread. Reads only its own copies.
class CreateTextMessagePagesResponseTask : public QObject, public QRunnable {
    Q_OBJECT
    Q_MOC_INCLUDE("TextMessagePagesResponse.h")

public:
    CreateTextMessagePagesResponseTask(const client_server_protocol::TextMessagePagesRequest& request,
        const EntityIdToLastModifiedMap& textMessageIdToLastModified);

    void run() override;

signals:
    // The receiver owns the response; null when building it failed.
    void done(client_server_protocol::TextMessagePagesResponse* response);

private:
    const client_server_protocol::TextMessagePagesRequest m_request;
    const EntityIdToLastModifiedMap m_textMessageIdToLastModified;
};

} // namespace network_message_processor_impl
