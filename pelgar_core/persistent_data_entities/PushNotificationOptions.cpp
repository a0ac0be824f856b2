/*
 * Builds the push notification record and turns it to and from bytes and text, all through one
 * field table, so that the stored flag is described in a single place. The null flag is handed to
 * the table apart from the fields.
 */
#include "PushNotificationOptions.h"

#include "FieldTable.h"

PushNotificationOptions::PushNotificationOptions(bool isPushNotificationsEnabled)
    : m_isNull(false)
    , m_isPushNotificationsEnabled(isPushNotificationsEnabled)
{
}

const PushNotificationOptions& PushNotificationOptions::defaultOptions()
{
    // Holds true, while a default-constructed record is null and holds false, so the two must not
    // stand in for each other.
    static const PushNotificationOptions options(true);
    return options;
}

const FieldTable<PushNotificationOptions>& PushNotificationOptions::fields()
{
    using R = PushNotificationOptions;
    static const FieldTable<R> table("PushNotificationOptions",
        {
            { &R::m_isPushNotificationsEnabled, arg_item::Bool, "m_isPushNotificationsEnabled" },
        },
        { .nullFlag = &R::m_isNull, .log = FieldLog::ReaderError });
    return table;
}

QByteArray PushNotificationOptions::toByteArray() const
{
    return fields().toByteArray(*this);
}

PushNotificationOptions PushNotificationOptions::fromByteArray(const QByteArray& bytes)
{
    return fields().fromByteArray(bytes);
}

QString PushNotificationOptions::toString() const
{
    return fields().toString(*this);
}
