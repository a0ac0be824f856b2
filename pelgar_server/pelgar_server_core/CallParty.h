#pragma once

#include <QByteArray>
#include <QtGlobal>

// One side of a call: the user, and the session that speaks for it (empty for a callee until
// one of its sessions accepts).
class CallParty {
public:
    explicit CallParty(qint64 userId, const QByteArray& userSessionId = QByteArray());

    qint64 userId() const { return m_userId; }
    QByteArray userSessionId() const { return m_userSessionId; }

private:
    qint64 m_userId;
    QByteArray m_userSessionId;
};
