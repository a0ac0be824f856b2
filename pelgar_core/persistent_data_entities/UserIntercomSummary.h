/*
 * Holds one user's intercom routing as a plain value: an id, four room sets and a null flag. A
 * default-constructed record is null, one built with the full constructor is not, and there are no
 * setters, so a change means building or assigning a new record.
 */
#pragma once

#include "FlatSet.h"

#include <QString>

// For one user: the rooms whose intercom audio and camera the user receives, and the rooms
// that receive the user's audio and camera.
class UserIntercomSummary {
public:
    UserIntercomSummary() = default;
    UserIntercomSummary(qint64 userId, const FlatSet<qint64>& roomIdsToReceiveAudioFrom,
        const FlatSet<qint64>& roomIdsToStreamAudioTo, const FlatSet<qint64>& roomIdsToReceiveCameraFrom,
        const FlatSet<qint64>& roomIdsToStreamCameraTo);

    bool isNull() const { return m_isNull; }
    qint64 userId() const { return m_userId; }
    const FlatSet<qint64>& roomIdsToReceiveAudioFrom() const { return m_roomIdsToReceiveAudioFrom; }
    const FlatSet<qint64>& roomIdsToStreamAudioTo() const { return m_roomIdsToStreamAudioTo; }
    const FlatSet<qint64>& roomIdsToReceiveCameraFrom() const { return m_roomIdsToReceiveCameraFrom; }
    const FlatSet<qint64>& roomIdsToStreamCameraTo() const { return m_roomIdsToStreamCameraTo; }

    // Compares the null flag too: a default record differs from one built with user id 0 and four
    // empty sets.
    bool operator==(const UserIntercomSummary& other) const = default;

    QString toString() const;

private:
    bool m_isNull = true;
    qint64 m_userId = 0;
    FlatSet<qint64> m_roomIdsToReceiveAudioFrom;
    FlatSet<qint64> m_roomIdsToStreamAudioTo;
    FlatSet<qint64> m_roomIdsToReceiveCameraFrom;
    FlatSet<qint64> m_roomIdsToStreamCameraTo;
};
