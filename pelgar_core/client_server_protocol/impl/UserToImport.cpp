/*
 * Builds the text form of a user to import from labelled values chained onto one builder.
 */
#include "UserToImport.h"

#include "ToStringBuilder.h"

QString UserToImport::toString() const
{
    // The first label says m_isNull although the member is isNull. A null user goes through the
    // same chain, with its other members added too.
    return ToStringBuilder(QStringLiteral("UserToImport"))
        .add(QStringLiteral("m_isNull"), isNull)
        .add(QStringLiteral("userName"), userName)
        .add(QStringLiteral("password.length()"), QString::number(password.length()))
        .add(QStringLiteral("status.name()"), status.name())
        .add(QStringLiteral("isAdmin"), isAdmin)
        .add(QStringLiteral("properties.toString()"), properties.toString())
        .add(QStringLiteral("roomIds"), roomIds.list())
        .add(QStringLiteral("moderatedRoomIds"), moderatedRoomIds.list())
        .toString();
}
