#pragma once

#include <QObject>

class ClientType;
class GreenTimer;
class PelgarServerConfig;
class UserSession;

// How long a session of the client type may go without activity, in ms; -1 when it never
// expires. Computed in 64 bits, so every configured number of seconds is kept exactly.
qint64 sessionTimeoutMillis(const ClientType& clientType, const PelgarServerConfig& config);

// Ends its session a full time-out after the session's latest activity; web and mobile
// sessions only.
class UserSessionExpirer : public QObject {
    Q_OBJECT

public:
    explicit UserSessionExpirer(UserSession* session);

    // UTC ms of the latest activity; the session's creation until the first.
    qint64 lastActivityUtcMillis() const { return m_lastActivityUtcMillis; }
    bool hasExpiryTimer() const { return m_expiryTimer != nullptr; }

    // Records an activity now and starts the time-out again.
    void touch();

private slots:
    void onExpireTimeout();

private:
    UserSession* m_session;
    qint64 m_lastActivityUtcMillis;
    // -1 when the session never expires.
    qint64 m_timeoutMsec;
    GreenTimer* m_expiryTimer = nullptr;
};
