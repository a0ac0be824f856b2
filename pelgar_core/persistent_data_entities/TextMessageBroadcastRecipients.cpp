#include "TextMessageBroadcastRecipients.h"

#include "FieldTable.h"

TextMessageBroadcastRecipients::TextMessageBroadcastRecipients(const QList<qint64>& userIdsToSendTo,
    bool isSendToAllUsers, const QList<qint64>& roomIdsToSendTo, bool isSendToAllRooms)
    : m_isNull(false)
    , m_userIdsToSendTo(userIdsToSendTo)
    , m_isSendToAllUsers(isSendToAllUsers)
    , m_roomIdsToSendTo(roomIdsToSendTo)
    , m_isSendToAllRooms(isSendToAllRooms)
{
}

const FieldTable<TextMessageBroadcastRecipients>& TextMessageBroadcastRecipients::fields()
{
    using R = TextMessageBroadcastRecipients;
    static const FieldTable<R> table("TextMessageBroadcastRecipients",
        {
            { &R::m_userIdsToSendTo, arg_item::Int64List, "m_userIdsToSendTo" },
            { &R::m_isSendToAllUsers, arg_item::Bool, "m_isSendToAllUsers" },
            { &R::m_roomIdsToSendTo, arg_item::Int64List, "m_roomIdsToSendTo" },
            { &R::m_isSendToAllRooms, arg_item::Bool, "m_isSendToAllRooms" },
        },
        { .nullFlag = &R::m_isNull, .nullAsEmptyBytes = true, .log = FieldLog::ReaderError });
    return table;
}

QByteArray TextMessageBroadcastRecipients::toByteArray() const
{
    return fields().toByteArray(*this);
}

TextMessageBroadcastRecipients TextMessageBroadcastRecipients::fromByteArray(const QByteArray& bytes)
{
    return fields().fromByteArray(bytes);
}

QString TextMessageBroadcastRecipients::toString() const
{
    return fields().toString(*this);
}
