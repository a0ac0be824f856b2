/*
 * Holds a session's three echo switches and converts them to bytes and text through one field
 * table. The full constructor makes a record that is not null, even with all switches off.
 */
#include "UserSessionSettings.h"

#include "FieldTable.h"

UserSessionSettings::UserSessionSettings(
    bool isVoiceEchoEnabled, bool isScreenSharingEchoEnabled, bool isVideoEchoEnabled)
    : m_isNull(false)
    , m_isVoiceEchoEnabled(isVoiceEchoEnabled)
    , m_isScreenSharingEchoEnabled(isScreenSharingEchoEnabled)
    , m_isVideoEchoEnabled(isVideoEchoEnabled)
{
}

const FieldTable<UserSessionSettings>& UserSessionSettings::fields()
{
    using R = UserSessionSettings;
    // The rows have no keys, so their order is part of the byte form. The video switch is the
    // optional one, which keeps bytes with only the first two switches readable.
    static const FieldTable<R> table("UserSessionSettings",
        {
            { &R::m_isVoiceEchoEnabled, arg_item::Bool, "m_isVoiceEchoEnabled" },
            { &R::m_isScreenSharingEchoEnabled, arg_item::Bool, "m_isScreenSharingEchoEnabled" },
            { &R::m_isVideoEchoEnabled, arg_item::Bool, "m_isVideoEchoEnabled", field::optionalFrom(3) },
        },
        { .nullFlag = &R::m_isNull });
    return table;
}

QByteArray UserSessionSettings::toByteArray() const
{
    return fields().toByteArray(*this);
}

UserSessionSettings UserSessionSettings::fromByteArray(const QByteArray& bytes)
{
    return fields().fromByteArray(bytes);
}

QString UserSessionSettings::toString() const
{
    return fields().toString(*this);
}
