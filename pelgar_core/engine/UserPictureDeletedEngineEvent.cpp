/*
 * Tags the event UserPictureDeleted and carries only the user's id, which toString prints as a
 * decimal number.
 */
#include "UserPictureDeletedEngineEvent.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

UserPictureDeletedEngineEvent::UserPictureDeletedEngineEvent(qint64 userId)
    : EngineEvent(EngineEventType::UserPictureDeleted)
    , m_userId(userId)
{
}

QString UserPictureDeletedEngineEvent::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(UserPictureDeletedEngineEvent))
        .add(QStringLiteral("m_userId"), QString::number(m_userId))
        .toString();
}
