#pragma once

#include <QByteArray>
#include <QString>

template <typename R> class FieldTable;

// The echo switches of one session.
class UserSessionSettings {
public:
    UserSessionSettings() = default;
    UserSessionSettings(bool isVoiceEchoEnabled, bool isScreenSharingEchoEnabled, bool isVideoEchoEnabled);

    bool isNull() const { return m_isNull; }
    bool isVoiceEchoEnabled() const { return m_isVoiceEchoEnabled; }
    bool isScreenSharingEchoEnabled() const { return m_isScreenSharingEchoEnabled; }
    bool isVideoEchoEnabled() const { return m_isVideoEchoEnabled; }

    bool operator==(const UserSessionSettings& other) const = default;

    // Three Bools, also for the null record.
    QByteArray toByteArray() const;
    // The null record, logged, for bytes it cannot read; a missing third Bool is false.
    static UserSessionSettings fromByteArray(const QByteArray& bytes);

    QString toString() const;

private:
    static const FieldTable<UserSessionSettings>& fields();

    bool m_isNull = true;
    bool m_isVoiceEchoEnabled = false;
    bool m_isScreenSharingEchoEnabled = false;
    bool m_isVideoEchoEnabled = false;
};
