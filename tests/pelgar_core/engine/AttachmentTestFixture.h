/*
 * Gives attachment tests a small seeded world and a way to compare recorded events as text. The
 * fixture's set-up writes users, rooms and messages. A test then stores attachments directly
 * through the DAO or goes through the engine, and reads rows back with the lookup helper.
 * Attachment events print without their fields, so the summary helper turns the recorder's entries
 * into lines that carry the ids.
 */
#pragma once

#include "Attachment.h"
#include "AttachmentCreatedEngineEvent.h"
#include "AttachmentDao.h"
#include "AttachmentDeletedEngineEvent.h"
#include "AttachmentUpdatedEngineEvent.h"
#include "EngineTestFixture.h"
#include "TextMessage.h"
#include "TextMessageDao.h"

inline Attachment testAttachment(qint64 attachmentId, qint64 textMessageId, qint64 roomId,
    const AttachmentState& state = AttachmentState::ReadyForDownloadFromServerToClient, qint64 fileSize = 5)
{
    // The file name is derived from the id, so attachment 5 is called "f5.txt" and two test
    // attachments with different ids never share a name.
    return Attachment(attachmentId, textMessageId, roomId, state, QStringLiteral("f%1.txt").arg(attachmentId), fileSize,
        QByteArray(20, 'c'), AttachmentProperties(), 500, 600);
}

// Users 1 and 2; messages 10 and 11 in room 2, message 20 in room 3.
class AttachmentTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        addUser(1);
        addUser(2);
        addRoom(2);
        addRoom(3);
        addMessage(10, 2);
        addMessage(11, 2);
        addMessage(20, 3);
        endTurn();
    }

    void addMessage(qint64 textMessageId, qint64 roomId)
    {
        // Each seeded message is written by user 1 and has parent id 0, so a test that needs
        // another author or a reply has to store its own message.
        m_storage->textMessageDao()->insertTextMessage(
            TextMessage(textMessageId, 1, roomId, 0, TextMessageType::Regular, TextMarkupType::TextPlain,
                QStringLiteral("text"), TextMessageProperties(), 100, 100));
    }

    // Written without the engine and its events.
    void addAttachment(const Attachment& added) { m_storage->attachmentDao()->insertAttachment(added); }

    Attachment stored(qint64 attachmentId) const
    {
        return m_storage->attachmentDao()->selectAttachmentByAttachmentId(attachmentId);
    }

    static QString keysOf(const Attachment& attachment)
    {
        // Attachment 5 of message 10 in room 2 becomes "5@10/2".
        return QStringLiteral("%1@%2/%3")
            .arg(attachment.attachmentId())
            .arg(attachment.textMessageId())
            .arg(attachment.roomId());
    }

    // The recorded events with the keys that the attachment events carry but do not print.
    QStringList eventSummaries() const
    {
        QStringList summaries;
        for (qsizetype i = 0; i < m_events->count(); ++i) {
            const QString text = m_events->texts().at(i);
            // The text is the same for each event of this class, so it only selects the branch.
            // The ids come from the typed event at the same index.
            if (text == QLatin1String("AttachmentCreatedEngineEvent[]")) {
                summaries.append(
                    QStringLiteral("created ") + keysOf(m_events->at<AttachmentCreatedEngineEvent>(i)->attachment()));
            } else if (text == QLatin1String("AttachmentUpdatedEngineEvent[]")) {
                const auto* event = m_events->at<AttachmentUpdatedEngineEvent>(i);
                // Both sets of keys are shown, so a change of message or room between the old and
                // the new attachment is visible in the line.
                summaries.append(QStringLiteral("updated %1 from %2")
                                     .arg(keysOf(event->attachment()), keysOf(event->oldAttachment())));
            } else if (text == QLatin1String("AttachmentDeletedEngineEvent[]")) {
                const auto* event = m_events->at<AttachmentDeletedEngineEvent>(i);
                summaries.append(
                    QStringLiteral("deleted %1@%2").arg(event->attachmentId()).arg(event->textMessageId()));
            } else {
                // Other events keep their own text and their place, so the summaries line up one
                // to one with the recorder's indexes.
                summaries.append(text);
            }
        }
        return summaries;
    }
};
