/*
 * Turns the time lists into text, walking the multimap in ascending user id order so that a user's
 * lists stand together.
 */
#include "PingTimes.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

QString PingTimes::toString() const
{
    ToStringBuilder builder(REDUV_SHORT_CLASS_NAME(PingTimes));
    for (auto it = m_map.cbegin(); it != m_map.cend(); ++it) {
        builder.add(QString::number(it.key()), QList<qint64>(it.value().cbegin(), it.value().cend()));
    }
    return builder.toString();
}
