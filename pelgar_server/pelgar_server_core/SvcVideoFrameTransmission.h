#pragma once

#include <QByteArray>
#include <QtGlobal>

// One SVC video frame forwarded to a receiving session: who sent it, the event that carried it,
// when the server sent it and when the client says it got it (both UTC ms), and its size.
class SvcVideoFrameTransmission {
public:
    SvcVideoFrameTransmission(const QByteArray& senderUserSessionId, qint64 eventId, qint64 serverSendUtcMillis,
        qint64 clientConfirmationUtcMillis, int size);

    QByteArray senderUserSessionId() const { return m_senderUserSessionId; }
    qint64 eventId() const { return m_eventId; }
    qint64 serverSendUtcMillis() const { return m_serverSendUtcMillis; }
    // 0 until confirmed; the client's own clock.
    qint64 clientConfirmationUtcMillis() const { return m_clientConfirmationUtcMillis; }
    void setClientConfirmationUtcMillis(qint64 utcMillis) { m_clientConfirmationUtcMillis = utcMillis; }
    // Bytes of the encoded data of the layers forwarded.
    int size() const { return m_size; }

private:
    QByteArray m_senderUserSessionId;
    qint64 m_eventId;
    qint64 m_serverSendUtcMillis;
    qint64 m_clientConfirmationUtcMillis;
    int m_size;
};
