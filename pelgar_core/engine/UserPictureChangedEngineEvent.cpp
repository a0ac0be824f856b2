/*
 * Tags the event UserPictureChanged and carries only the user's id; a listener that needs the
 * image has to fetch it.
 */
#include "UserPictureChangedEngineEvent.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

UserPictureChangedEngineEvent::UserPictureChangedEngineEvent(qint64 userId)
    : EngineEvent(EngineEventType::UserPictureChanged)
    , m_userId(userId)
{
}

QString UserPictureChangedEngineEvent::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(UserPictureChangedEngineEvent))
        .add(QStringLiteral("m_userId"), QString::number(m_userId))
        .toString();
}
