#pragma once

#include <QObject>

// A server-side session: a random id and the time it was last used.
class HttpSession : public QObject {
    Q_OBJECT

public:
    explicit HttpSession(QObject* parent = nullptr);
    ~HttpSession() override;

    const QString& id() const { return m_id; }
    qint64 lastAccessTime() const { return m_lastAccessTime; }
    void setLastAccessTime(qint64 msecsSinceEpoch) { m_lastAccessTime = msecsSinceEpoch; }

signals:
    void isAboutToBeDestroyed(HttpSession* session);

private:
    QString m_id;
    qint64 m_lastAccessTime;
};
