/*
 * Fills and prints the record of one user's intercom rooms. The full constructor stores the user
 * id and the four room sets as given and clears the null flag, so even a record with four empty
 * sets is not null. The text form writes out whole sets through list(), so it grows with the
 * number of rooms.
 */
#include "UserIntercomSummary.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

// The four sets share one type, so the compiler cannot notice swapped arguments: the order is
// audio in, audio out, camera in, camera out.
UserIntercomSummary::UserIntercomSummary(qint64 userId, const FlatSet<qint64>& roomIdsToReceiveAudioFrom,
    const FlatSet<qint64>& roomIdsToStreamAudioTo, const FlatSet<qint64>& roomIdsToReceiveCameraFrom,
    const FlatSet<qint64>& roomIdsToStreamCameraTo)
    : m_isNull(false)
    , m_userId(userId)
    , m_roomIdsToReceiveAudioFrom(roomIdsToReceiveAudioFrom)
    , m_roomIdsToStreamAudioTo(roomIdsToStreamAudioTo)
    , m_roomIdsToReceiveCameraFrom(roomIdsToReceiveCameraFrom)
    , m_roomIdsToStreamCameraTo(roomIdsToStreamCameraTo)
{
}

QString UserIntercomSummary::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(UserIntercomSummary))
        .add(QStringLiteral("m_isNull"), m_isNull)
        .add(QStringLiteral("m_userId"), QString::number(m_userId))
        .add(QStringLiteral("m_roomIdsToReceiveAudioFrom.list()"), m_roomIdsToReceiveAudioFrom.list())
        .add(QStringLiteral("m_roomIdsToStreamAudioTo.list()"), m_roomIdsToStreamAudioTo.list())
        .add(QStringLiteral("m_roomIdsToReceiveCameraFrom.list()"), m_roomIdsToReceiveCameraFrom.list())
        .add(QStringLiteral("m_roomIdsToStreamCameraTo.list()"), m_roomIdsToStreamCameraTo.list())
        .toString();
}
