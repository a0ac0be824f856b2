#pragma once

#include <QByteArray>
#include <QString>

template <typename R> class FieldTable;

// Whether the server sends push notifications to mobile devices.
class PushNotificationOptions {
public:
    PushNotificationOptions() = default;
    explicit PushNotificationOptions(bool isPushNotificationsEnabled);

    bool isNull() const { return m_isNull; }
    bool isPushNotificationsEnabled() const { return m_isPushNotificationsEnabled; }

    // Used only while no property of this type is stored.
    static const PushNotificationOptions& defaultOptions();

    // The flag, also for the null record.
    QByteArray toByteArray() const;
    // The null record, logged, for bytes it cannot read (empty bytes included).
    static PushNotificationOptions fromByteArray(const QByteArray& bytes);

    QString toString() const;

private:
    static const FieldTable<PushNotificationOptions>& fields();

    bool m_isNull = true;
    bool m_isPushNotificationsEnabled = false;
};
