#pragma once

#include "NetworkMessage.h"

#include <QSharedPointer>

class RequestHandler;
class UserSession;

// What the gate makes of one client message, whatever carried it: a handler for the caller to
// connect and start, or an answer to send in its place. With neither, the message is no
// request and passed the gate: the sender's session is set for whoever relays it.
struct RequestAdmission {
    RequestHandler* handler = nullptr;
    QSharedPointer<client_server_protocol::NetworkMessage> answer;
    UserSession* session = nullptr;
};
