/*
 * Builds an inclusive id range and its text form; a range made from two ids is non-null even when
 * they are equal or descending.
 */
#include "EntityIdRange.h"

#include "StringUtil.h"

EntityIdRange::EntityIdRange(qint64 firstEntityId, qint64 lastEntityId)
    : m_isNull(false)
    , m_firstEntityId(firstEntityId)
    , m_lastEntityId(lastEntityId)
{
}

QString EntityIdRange::toString() const
{
    const QString body = m_isNull
        ? QStringLiteral("Null")
        : QString::number(m_firstEntityId) + QLatin1String("..") + QString::number(m_lastEntityId);
    return REDUV_SHORT_CLASS_NAME(EntityIdRange) + QLatin1Char('[') + body + QLatin1Char(']');
}
