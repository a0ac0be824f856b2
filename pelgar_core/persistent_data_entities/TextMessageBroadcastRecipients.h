#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

template <typename R> class FieldTable;

// Who receives a text message that a user broadcasts to many users and rooms. The id
// lists keep their given order and repeats.
class TextMessageBroadcastRecipients {
public:
    TextMessageBroadcastRecipients() = default;
    TextMessageBroadcastRecipients(const QList<qint64>& userIdsToSendTo, bool isSendToAllUsers,
        const QList<qint64>& roomIdsToSendTo, bool isSendToAllRooms);

    bool isNull() const { return m_isNull; }
    QList<qint64> userIdsToSendTo() const { return m_userIdsToSendTo; }
    bool isSendToAllUsers() const { return m_isSendToAllUsers; }
    QList<qint64> roomIdsToSendTo() const { return m_roomIdsToSendTo; }
    bool isSendToAllRooms() const { return m_isSendToAllRooms; }

    // Empty for the null record.
    QByteArray toByteArray() const;
    // The null record for empty bytes, and (logged) for bytes it cannot read.
    static TextMessageBroadcastRecipients fromByteArray(const QByteArray& bytes);

    QString toString() const;

private:
    static const FieldTable<TextMessageBroadcastRecipients>& fields();

    bool m_isNull = true;
    QList<qint64> m_userIdsToSendTo;
    bool m_isSendToAllUsers = false;
    QList<qint64> m_roomIdsToSendTo;
    bool m_isSendToAllRooms = false;
};
