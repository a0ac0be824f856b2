#pragma once

#include <QObject>

class PelgarServer;

// Tells a user's own clients, one event-loop turn after the fact, that one of the user's
// sessions was created, changed (a connection was bound or the last one is going) or ended.
class UserSessionInfoWatcher : public QObject {
public:
    explicit UserSessionInfoWatcher(PelgarServer* server);

private:
    void sendCreated(const QByteArray& userSessionId);
    void sendUpdated(const QByteArray& userSessionId);
    void sendDeleted(qint64 userId, const QByteArray& userSessionIdHash);
    // Work after the current emission, dropped with the watcher.
    template <typename Function> void later(Function function);

    PelgarServer* m_server;
};
