/*
 * Provides helpers that fill the tables through the DAOs and read back which rows remain after a
 * cascade. A test stores a message first, then its attachments, then the upload or download tasks
 * keyed by attachment id. It runs an engine call and compares the remaining ids and the event
 * digests with what it expects. Digests come from the recorder that the base fixture holds, and
 * taking them empties it for the next step.
 */
#pragma once

#include "Attachment.h"
#include "AttachmentDao.h"
#include "AttachmentDownloadTask.h"
#include "AttachmentDownloadTaskDao.h"
#include "AttachmentSet.h"
#include "AttachmentUploadTask.h"
#include "AttachmentUploadTaskDao.h"
#include "EngineEventDigest.h"
#include "EngineTestFixture.h"
#include "LogCapture.h"
#include "TextMessage.h"
#include "TextMessageDao.h"

// A plain regular message as the tests store it.
inline TextMessage testTextMessage(qint64 textMessageId, qint64 userId, qint64 roomId, qint64 parentTextMessageId = 0,
    qint64 createdUtcMillis = 3000, const QString& text = QStringLiteral("text"))
{
    // The one time given is used for both timestamps, so a stored test message looks as if it was
    // never changed after its creation.
    return TextMessage(textMessageId, userId, roomId, parentTextMessageId, TextMessageType::Regular,
        TextMarkupType::TextPlain, text, TextMessageProperties(), createdUtcMillis, createdUtcMillis);
}

// Rows of every kind written straight into the tables (without events), for tests of the
// cascades that remove them.
class EngineDataTest : public EngineTest {
protected:
    void addPrivateRoom(qint64 roomId, const QList<qint64>& userIds)
    {
        // The room row is written before its members, and its name is a null string.
        m_storage->roomDao()->insertOrReplaceRoom(
            Room(roomId, RoomType::Private, QString(), RoomProperties(), 2000, 2000));
        addMembers(roomId, userIds);
    }

    void addMessage(qint64 textMessageId, qint64 userId, qint64 roomId, qint64 parentTextMessageId = 0,
        qint64 createdUtcMillis = 3000)
    {
        m_storage->textMessageDao()->insertTextMessage(
            testTextMessage(textMessageId, userId, roomId, parentTextMessageId, createdUtcMillis));
    }

    // An attachment of the message, which must be stored.
    void addAttachment(qint64 attachmentId, qint64 textMessageId)
    {
        // The room id is read from the stored message instead of being passed in, so the
        // attachment cannot end up in a different room from its message.
        const TextMessage owner = m_storage->textMessageDao()->selectTextMessageByTextMessageId(textMessageId);
        // A fatal assertion returns only from this helper. The calling test is marked as failed
        // but goes on running without the attachment.
        ASSERT_FALSE(owner.isNull());
        m_storage->attachmentDao()->insertAttachment(
            Attachment(attachmentId, textMessageId, owner.roomId(), AttachmentState::Initial,
                QStringLiteral("file%1").arg(attachmentId), 10, QByteArray(), AttachmentProperties(), 4000, 4000));
    }

    void addUploadTask(qint64 attachmentId)
    {
        // Only the attachment id ties the task to its attachment, and this helper does not look
        // the attachment up first.
        m_storage->attachmentUploadTaskDao()->insertOrReplaceAttachmentUploadTask(
            AttachmentUploadTask(attachmentId, QStringLiteral("/up"), AttachmentUploadTaskState::Active));
    }

    void addDownloadTask(qint64 attachmentId)
    {
        m_storage->attachmentDownloadTaskDao()->insertOrReplaceAttachmentDownloadTask(
            AttachmentDownloadTask(attachmentId, QStringLiteral("/down"), AttachmentDownloadTaskState::Active));
    }

    QList<qint64> storedTextMessageIds() const { return m_storage->textMessageDao()->selectAllTextMessageIds().list(); }

    QList<qint64> storedAttachmentIds(const QList<qint64>& candidates) const
    {
        // The candidates only limit the search: an id whose attachment has been removed is missing
        // from the result, so a test can pass every id it once stored.
        return m_storage->attachmentDao()
            ->selectAttachmentsByAttachmentIds(FlatSet<qint64>(candidates))
            .attachmentIds()
            .list();
    }

    // A refused call: exactly these critical lines, and no event since the last clear.
    void expectRefused(const LogCapture& log, const QStringList& criticalLines) const
    {
        // The whole list is compared, so an extra, missing or reordered critical line fails.
        // Messages of other severities are not looked at.
        EXPECT_EQ(log.texts(QtCriticalMsg), criticalLines);
        EXPECT_EQ(m_events->count(), 0);
    }

    QStringList digests() const { return engineEventDigests(*m_events); }
    QStringList takeDigests()
    {
        // The digests are built as a separate list before the recorder is emptied. Clearing first
        // would return an empty list.
        const QStringList recorded = digests();
        m_events->clear();
        return recorded;
    }
};
