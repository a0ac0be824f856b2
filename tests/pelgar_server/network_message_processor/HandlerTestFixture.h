#pragma once

#include "ServerTestFixture.h"

#include "ArgList.h"
#include "EventLoopWait.h"
#include "NetworkMessageProcessor.h"
#include "Request.h"
#include "RequestHandler.h"
#include "TestPrinters.h"

#include <QHash>
#include <QPointer>

#include <functional>
#include <memory>

namespace handler_test {

// A request as the wire gives it, for the messages that have no constructor with fields.
template <typename M> M readWireRequest(qint32 requestId, const std::function<void(ArgList&)>& writeItems)
{
    ArgList args;
    args.appendInt32(requestId);
    writeItems(args);
    const M request = M::fromArgs(args);
    EXPECT_FALSE(request.isNull()) << M().toString().toStdString();
    return request;
}

// Request handlers in process: a server over a fresh database, without sockets. A request goes
// through the gate (session, permission, factory) as a user's session sends it, and the answer
// is caught where a connection would take it. Loopback clients stay for the gate's own tests
// and the end-to-end road.
class HandlerTest : public server_test::ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        startServer();
        m_processor = new NetworkMessageProcessor(m_server.get(), m_server.get());
    }

    // The session through which the user's requests come, made on first use.
    UserSession* sessionOf(qint64 userId)
    {
        QPointer<UserSession>& session = m_sessions[userId];
        if (session.isNull()) {
            session = createSession(userId);
        }
        return session;
    }

    // The one answer to the request as the user sends it: its response, the gate's refusal, or
    // null when nothing came. A handler that answers later is waited for.
    std::unique_ptr<client_server_protocol::NetworkMessage> send(
        const client_server_protocol::Request& request, qint64 userId, int timeoutMs = kGenerousWaitMs)
    {
        return runAdmitted(m_processor->admit(request, sessionOf(userId)->userSessionId()), request, timeoutMs);
    }

    // The one answer to the request as it comes over the client's connection, before login
    // unless a session is bound to it: the handler knows the connection and its peer.
    std::unique_ptr<client_server_protocol::NetworkMessage> sendOver(
        const client_server_protocol::Request& request, const Client& client, int timeoutMs = kGenerousWaitMs)
    {
        const RequestAdmission admission
            = m_processor->admit(request, client.connection->userSessionId(), client.connection->connectionId());
        return runAdmitted(admission, request, timeoutMs);
    }

    // The handler's answer without the gate, as a caller with a permission check of its own (the
    // web API) runs it: the gate refuses some requests before their handler could.
    std::unique_ptr<client_server_protocol::NetworkMessage> sendPastTheGate(
        const client_server_protocol::Request& request, qint64 userId)
    {
        RequestHandler* handler
            = m_processor->createRequestHandler(request, userId, sessionOf(userId)->userSessionId());
        if (handler == nullptr) {
            ADD_FAILURE() << "no handler for " << request.toString().toStdString();
            return nullptr;
        }
        return run(handler, request);
    }

    // The answer to a request sent before login, as the processor gives it its handler.
    std::unique_ptr<client_server_protocol::NetworkMessage> sendBeforeLogin(
        const client_server_protocol::Request& request, int timeoutMs = kGenerousWaitMs)
    {
        RequestHandler* handler = m_processor->createPreLoginRequestHandler(request);
        if (handler == nullptr) {
            ADD_FAILURE() << "no pre-login handler for " << request.toString().toStdString();
            return nullptr;
        }
        return run(handler, request, timeoutMs);
    }

    // The answer, which must be an M; userId 0 sends it before login.
    template <typename M>
    M answer(const client_server_protocol::Request& request, qint64 userId, int timeoutMs = kGenerousWaitMs)
    {
        return answerAs<M>(
            request, userId == 0 ? sendBeforeLogin(request, timeoutMs) : send(request, userId, timeoutMs));
    }

    // The answer over the client's connection, which must be an M.
    template <typename M>
    M answerOver(const client_server_protocol::Request& request, const Client& client, int timeoutMs = kGenerousWaitMs)
    {
        return answerAs<M>(request, sendOver(request, client, timeoutMs));
    }

    NetworkMessageProcessor* m_processor = nullptr;
    QHash<qint64, QPointer<UserSession>> m_sessions;

private:
    template <typename M>
    static M answerAs(const client_server_protocol::Request& request,
        const std::unique_ptr<client_server_protocol::NetworkMessage>& message)
    {
        if (message == nullptr || !(message->type() == M::kType)) {
            ADD_FAILURE() << "unexpected answer to " << request.toString().toStdString() << ": "
                          << (message == nullptr ? std::string("none") : message->toString().toStdString());
            return M();
        }
        return static_cast<const M&>(*message);
    }

    std::unique_ptr<client_server_protocol::NetworkMessage> runAdmitted(
        const RequestAdmission& admission, const client_server_protocol::Request& request, int timeoutMs)
    {
        if (admission.handler == nullptr) {
            return admission.answer ? std::unique_ptr<client_server_protocol::NetworkMessage>(admission.answer->clone())
                                    : nullptr;
        }
        return run(admission.handler, request, timeoutMs);
    }

    std::unique_ptr<client_server_protocol::NetworkMessage> run(
        RequestHandler* handler, const client_server_protocol::Request& request, int timeoutMs = kGenerousWaitMs)
    {
        std::unique_ptr<client_server_protocol::NetworkMessage> answer;
        bool isAnswered = false;
        QObject::connect(handler, &RequestHandler::responseCreated, [&](client_server_protocol::Response* response) {
            EXPECT_FALSE(isAnswered) << "a handler answers once";
            answer.reset(response);
            isAnswered = true;
        });
        const QPointer<RequestHandler> guard = handler;
        handler->start();
        EXPECT_TRUE(runUntil([&] { return isAnswered; }, timeoutMs))
            << "no answer to " << request.toString().toStdString();
        // Gone after its answer. A deletion asked for outside any event loop (the test's own
        // level) is left alone by processEvents; a running loop would deliver it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(guard.isNull());
        return answer;
    }
};

} // namespace handler_test
