#include "AttachmentProperties.h"

#include "ArgMap.h"
#include "StringUtil.h"
#include "ToStringBuilder.h"

namespace {

enum Key : qint16 {
    HasThumbnail = 1,
};

} // namespace

QByteArray AttachmentProperties::toByteArray() const
{
    ArgMap map;
    map.setBool(HasThumbnail, m_hasThumbnail);
    return map.toByteArray();
}

AttachmentProperties AttachmentProperties::fromByteArray(const QByteArray& bytes)
{
    AttachmentProperties result;
    ArgMap map;
    if (ArgMap::fromByteArray(bytes, &map)) {
        result.m_hasThumbnail = map.getBool(HasThumbnail, false);
    }
    return result;
}

QString AttachmentProperties::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME).add(QStringLiteral("m_hasThumbnail"), m_hasThumbnail).toString();
}
