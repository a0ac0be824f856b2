#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>

class DataLayerException;
class Engine;
class PelgarServer;
class TcpConnection;
class UserSession;

namespace client_server_protocol {
class Response;
class ResponseError;
} // namespace client_server_protocol

// Base of the short-lived objects that answer one request each: made by a factory from the
// decoded request (which it copies), told who sent it, started once, it emits at most one
// response and then deletes itself through the event loop. Handlers derive from
// RequestHandlerOf, which holds the request and makes the answers.
class RequestHandler : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("Response.h")

public:
    RequestHandler();

    void init(qint64 userId, PelgarServer* server, const QByteArray& connectionId, const QByteArray& userSessionId);

    QByteArray connectionId() const { return m_connectionId; }
    QByteArray userSessionId() const { return m_userSessionId; }
    qint64 userId() const { return m_userId; }
    PelgarServer* server() const { return m_server; }
    // The server's engine, through which every change is made.
    Engine* engine() const;

    // Null without a connection id (web API) or once the connection is gone.
    TcpConnection* tcpConnection() const;
    // Null without a session id (pre-login, some web API calls) or once the session is gone.
    UserSession* userSession() const;

    // Runs begin(); a storage failure on the way is answered as answerStorageFailure says,
    // whichever way the handler answers, so that no request waits for an answer that never comes.
    void start();
    // The response to emit, on the heap; null sends nothing.
    virtual client_server_protocol::Response* handle();
    // Whether the answer was (or will be) the one of a storage failure rather than of the handler.
    bool hasFailedOnStorage() const { return m_hasFailedOnStorage; }

signals:
    // The receiver takes the response over.
    void responseCreated(client_server_protocol::Response* response);

public slots:
    // Emits the response (also a null one) and goes.
    void finalize(client_server_protocol::Response* response);

protected:
    // Answers at once: emits what handle() returns, then goes. A handler that answers later
    // overrides this and calls finalize once.
    virtual void begin();
    // Ends a session later, as its connections may still be answered in this turn, but forgets
    // its stored form now: the answer that reports the end waits for that write's commit, so a
    // crash after the answer cannot bring the session back at the next start.
    void endUserSession(UserSession* session);
    // Runs a step of a handler that answers later; a storage failure in it is answered as
    // answerStorageFailure says, and the handler is done.
    void runAnsweringStorageFailure(const std::function<void()>& step);
    // For work that grows with a count the client chooses (rooms or users named in one
    // request): runs step again and again until it returns false, then done, in slices of
    // about kSliceMs of the main thread with other clients served between them; sliceEnded
    // (when given) runs after each slice that ended without a storage failure. A storage failure
    // is answered as above and ends the slices; they end with the handler, and with the server.
    static constexpr qint64 kSliceMs = 20;
    void runInSlices(
        std::function<bool()> step, std::function<void()> done, std::function<void()> sliceEnded = nullptr);
    // A request whose handling met a storage failure (a full disk, an I/O error) is answered
    // with it instead of being left without an answer: its own response with CommonError and
    // the storage's text, or a ServerErrorEvent on the connection for a response without an
    // error item. Whatever the handler wrote before the failure is not reported as done. A
    // handler that has answered already only goes.
    void answerStorageFailure(const DataLayerException& exception);
    // The request's own response carrying the error; null for a response without error item.
    virtual client_server_protocol::Response* errorResponse(const client_server_protocol::ResponseError& error) const;

private:
    // A response nobody is connected to any more (its connection closed while the handler
    // waited) is deleted here rather than lost.
    void emitResponse(client_server_protocol::Response* response);

    QByteArray m_connectionId;
    QByteArray m_userSessionId;
    qint64 m_userId = 0;
    PelgarServer* m_server = nullptr;
    // A request has one answer at most.
    bool m_hasAnswered = false;
    bool m_hasFailedOnStorage = false;
};
