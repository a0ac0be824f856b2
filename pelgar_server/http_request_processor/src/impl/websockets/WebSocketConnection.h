#pragma once

#include "JsonEventFactory.h"

#include <QObject>
#include <QPointer>
#include <QWebSocket>

class EngineEvent;
class UserSession;

namespace http_request_processor_impl {

// One admitted events channel: sends the JSON events of every engine event to its socket as
// text frames, and closes normally when its session ends. While it lives, its session is held:
// no new login of the account ends it.
class WebSocketConnection : public QObject {
    Q_OBJECT

public:
    static constexpr int kCloseTimeoutMs = 10000;

    WebSocketConnection(QWebSocket* webSocket, UserSession* userSession, QObject* parent);
    ~WebSocketConnection() override;

    QWebSocket* webSocket() const { return m_webSocket; }

signals:
    void disconnected();

public slots:
    void closeWebSocket();

private:
    void onEngineEvent(const EngineEvent& event);

    QPointer<QWebSocket> m_webSocket;
    QPointer<UserSession> m_userSession;
    JsonEventFactory m_eventFactory;
};

} // namespace http_request_processor_impl
