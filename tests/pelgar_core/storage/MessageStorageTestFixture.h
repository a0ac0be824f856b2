/*
 * Base fixture for tests of messages and attachments, with builders whose field values follow from
 * the ids. Because the values are predictable, a test can work out what it expects to read back
 * without looking at the stored rows. SetUp writes users and rooms through their DAOs; memberships
 * are left to join(), which a test calls where it needs them. The checksum helper repeats the
 * summary calculation on its own, so it can be held against a stored or computed one.
 */
#pragma once

#include "Attachment.h"
#include "AttachmentDao.h"
#include "Room.h"
#include "RoomDao.h"
#include "StorageTestFixture.h"
#include "TextMessage.h"
#include "TextMessageDao.h"
#include "TextMessageSet.h"
#include "User.h"
#include "UserDao.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationDao.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <utility>

// Users 1, 2 and 3 and rooms 10 and 20 exist; messages and attachments are added per test.
class MessageStorageTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        for (const qint64 userId : { 1, 2, 3 }) {
            m_storage->userDao()->insertOrReplaceUser(User(userId, QStringLiteral("user%1").arg(userId),
                QStringLiteral("hash"), UserStatus::Active, false, UserProperties(), 1, 2));
        }
        for (const qint64 roomId : { 10, 20 }) {
            m_storage->roomDao()->insertOrReplaceRoom(
                Room(roomId, RoomType::Private, QStringLiteral("room"), RoomProperties(), 1, 2));
        }
        // Ends the turn here so that the users and rooms do not share a turn with the writes of
        // the test itself.
        endTurn();
    }

    TextMessageDao* messages() const { return m_storage->textMessageDao(); }
    AttachmentDao* attachments() const { return m_storage->attachmentDao(); }

    // User and room must both exist already. Joining twice replaces the membership and adds no
    // second row.
    void join(qint64 userId, qint64 roomId)
    {
        m_storage->userToRoomRelationDao()->insertOrReplaceUserToRoomRelation(
            UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
    }

    // Created at id * 1000, last modified one millisecond later, unless given.
    static TextMessage message(qint64 textMessageId, qint64 userId, qint64 roomId, qint64 parentTextMessageId = 0,
        qint64 createdUtcMillis = -1, qint64 lastModifiedUtcMillis = -1)
    {
        // A negative time means "not given", which leaves 0 usable as a real time: message 7 gets
        // 7000 and 7001 by default, while a given creation time of 0 leads to 0 and 1.
        const qint64 created = createdUtcMillis < 0 ? textMessageId * 1000 : createdUtcMillis;
        const qint64 lastModified = lastModifiedUtcMillis < 0 ? created + 1 : lastModifiedUtcMillis;
        return TextMessage(textMessageId, userId, roomId, parentTextMessageId, TextMessageType::Regular,
            TextMarkupType::TextPlain, QStringLiteral("text %1").arg(textMessageId), TextMessageProperties(), created,
            lastModified);
    }

    // Returns the very message that was inserted, so a test can compare it with what it reads
    // back.
    TextMessage addMessage(qint64 textMessageId, qint64 userId, qint64 roomId, qint64 parentTextMessageId = 0,
        qint64 createdUtcMillis = -1, qint64 lastModifiedUtcMillis = -1)
    {
        const TextMessage added
            = message(textMessageId, userId, roomId, parentTextMessageId, createdUtcMillis, lastModifiedUtcMillis);
        messages()->insertTextMessage(added);
        return added;
    }

    static QList<qint64> idsOf(const TextMessageSet& textMessages)
    {
        QList<qint64> ids;
        for (const TextMessage& textMessage : textMessages) {
            ids.append(textMessage.textMessageId());
        }
        return ids;
    }

    static Attachment attachment(qint64 attachmentId, qint64 textMessageId, qint64 roomId, qint64 lastModified = 0)
    {
        // Attachment 3 gets the name "file3.txt", the number 103, twenty bytes of value 3 and the
        // last modified time 603. Here 0 stands for "not given", unlike the negative default of
        // message().
        return Attachment(attachmentId, textMessageId, roomId, AttachmentState::ReadyForDownloadFromServerToClient,
            QStringLiteral("file%1.txt").arg(attachmentId), 100 + attachmentId, QByteArray(20, char(attachmentId)),
            AttachmentProperties(), 500, lastModified == 0 ? 600 + attachmentId : lastModified);
    }

    // The summary checksum computed from first principles: per page the SHA-1 over each
    // entry's id and time as little-endian 8-byte integers, then the SHA-1 over the pages.
    static QByteArray expectedChecksum(const QList<QList<std::pair<qint64, qint64>>>& pages)
    {
        // Order counts, both of entries and of pages. A page of two entries feeds 32 bytes into
        // its own hash, and the 20 byte result goes into the summary. No pages give the SHA-1 of
        // empty input, while one empty page still adds a digest and so gives another result.
        QCryptographicHash summary(QCryptographicHash::Sha1);
        for (const auto& page : pages) {
            QCryptographicHash pageHash(QCryptographicHash::Sha1);
            for (const auto& [id, lastModified] : page) {
                pageHash.addData(littleEndian(id));
                pageHash.addData(littleEndian(lastModified));
            }
            summary.addData(pageHash.result());
        }
        return summary.result();
    }

private:
    static QByteArray littleEndian(qint64 value)
    {
        // May start uninitialized because the next call writes all eight bytes. The fixed byte
        // order makes the result the same on every machine.
        QByteArray bytes(8, Qt::Uninitialized);
        qToLittleEndian(value, bytes.data());
        return bytes;
    }
};
