#pragma once

#include "FlatSet.h"

#include <QString>
#include <QStringList>

namespace client_server_protocol_impl {

// The users allowed to control a screen as they print: [3,7].
inline QString remoteControlUserIdsText(const FlatSet<qint64>& userIds)
{
    QStringList ids;
    for (const qint64 id : userIds) {
        ids.append(QString::number(id));
    }
    return QLatin1Char('[') + ids.join(QLatin1Char(',')) + QLatin1Char(']');
}

} // namespace client_server_protocol_impl
