/*
 * Stores the values unchecked; SvcVideoQualityManager passes 0 as the confirmation time and sets
 * it when the client confirms.
 */
#include "SvcVideoFrameTransmission.h"

SvcVideoFrameTransmission::SvcVideoFrameTransmission(const QByteArray& senderUserSessionId, qint64 eventId,
    qint64 serverSendUtcMillis, qint64 clientConfirmationUtcMillis, int size)
    : m_senderUserSessionId(senderUserSessionId)
    , m_eventId(eventId)
    , m_serverSendUtcMillis(serverSendUtcMillis)
    , m_clientConfirmationUtcMillis(clientConfirmationUtcMillis)
    , m_size(size)
{
}
