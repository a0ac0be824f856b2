/*
 * Builds and prints the record that ties image bytes to a user, with a property record and two
 * times. The full constructor stores its arguments as given and clears the null flag, so empty
 * image data does not make the record null.
 */
#include "UserPicture.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

UserPicture::UserPicture(qint64 userId, const QByteArray& imageData, const UserPictureProperties& properties,
    qint64 createdUtcMillis, qint64 lastModifiedUtcMillis)
    : m_isNull(false)
    , m_userId(userId)
    , m_imageData(imageData)
    , m_properties(properties)
    , m_createdUtcMillis(createdUtcMillis)
    , m_lastModifiedUtcMillis(lastModifiedUtcMillis)
{
}

QString UserPicture::toString() const
{
    // The properties add their own text, nested in this one.
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(UserPicture))
        .add(QStringLiteral("m_isNull"), m_isNull)
        .add(QStringLiteral("m_userId"), QString::number(m_userId))
        .add(QStringLiteral("m_imageData.length()"), QString::number(m_imageData.length()))
        .add(QStringLiteral("m_properties.toString()"), m_properties.toString())
        .add(QStringLiteral("m_createdUtcMillis"), QString::number(m_createdUtcMillis))
        .add(QStringLiteral("m_lastModifiedUtcMillis"), QString::number(m_lastModifiedUtcMillis))
        .toString();
}
