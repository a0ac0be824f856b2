#pragma once

#include <QHash>
#include <QObject>

class HttpServer;
class HttpSession;
class QTimer;

// Server-side sessions by id; those idle for more than 30 minutes are deleted by a sweep every
// minute.
class HttpSessionPool : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kMaxIdleMsecs = 1800000;
    static constexpr int kSweepIntervalMsecs = 60000;

    explicit HttpSessionPool(HttpServer* server);

    // The pool deletes the session when it expires; its owner may delete it before.
    void add(HttpSession* session);
    // Null when there is none; a found session counts as used now.
    HttpSession* find(const QString& id);
    qsizetype count() const { return m_sessions.size(); }
    HttpServer* server() const { return m_server; }

public slots:
    void onHttpSessionIsAboutToBeDestroyed(HttpSession* session);
    void service();

private:
    HttpServer* m_server;
    QHash<QString, HttpSession*> m_sessions;
    QTimer* m_timer;
};
