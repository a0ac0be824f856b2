#include "TextMessageBroadcastRecipients.h"

#include "ArgList.h"
#include "ArgReader.h"
#include "StringUtil.h"
#include "ToStringBuilder.h"

#include <QDebug>

TextMessageBroadcastRecipients::TextMessageBroadcastRecipients(const QList<qint64>& userIdsToSendTo,
    bool isSendToAllUsers, const QList<qint64>& roomIdsToSendTo, bool isSendToAllRooms)
    : m_isNull(false)
    , m_userIdsToSendTo(userIdsToSendTo)
    , m_isSendToAllUsers(isSendToAllUsers)
    , m_roomIdsToSendTo(roomIdsToSendTo)
    , m_isSendToAllRooms(isSendToAllRooms)
{
}

QByteArray TextMessageBroadcastRecipients::toByteArray() const
{
    if (m_isNull) {
        return QByteArray();
    }
    ArgList list;
    list.appendInt64List(m_userIdsToSendTo);
    list.appendBool(m_isSendToAllUsers);
    list.appendInt64List(m_roomIdsToSendTo);
    list.appendBool(m_isSendToAllRooms);
    return list.toByteArray();
}

TextMessageBroadcastRecipients TextMessageBroadcastRecipients::fromByteArray(const QByteArray& bytes)
{
    if (bytes.isEmpty()) {
        return TextMessageBroadcastRecipients();
    }
    ArgReader reader(bytes);
    const QList<qint64> userIdsToSendTo = reader.readInt64List();
    const bool isSendToAllUsers = reader.readBool();
    const QList<qint64> roomIdsToSendTo = reader.readInt64List();
    const bool isSendToAllRooms = reader.readBool();
    if (reader.hasError()) {
        qCritical() << reader.errorText();
        return TextMessageBroadcastRecipients();
    }
    return TextMessageBroadcastRecipients(userIdsToSendTo, isSendToAllUsers, roomIdsToSendTo, isSendToAllRooms);
}

QString TextMessageBroadcastRecipients::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(TextMessageBroadcastRecipients))
        .add(QStringLiteral("m_isNull"), m_isNull)
        .add(QStringLiteral("m_userIdsToSendTo"), m_userIdsToSendTo)
        .add(QStringLiteral("m_isSendToAllUsers"), m_isSendToAllUsers)
        .add(QStringLiteral("m_roomIdsToSendTo"), m_roomIdsToSendTo)
        .add(QStringLiteral("m_isSendToAllRooms"), m_isSendToAllRooms)
        .toString();
}
