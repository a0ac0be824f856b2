/*
 * Runs the attachment data access object against the fixture's storage and checks both the objects
 * it returns and the raw rows. Each test starts with three messages in two rooms, because
 * attachments must refer to existing messages and rooms. Writes leave a transaction pending, so
 * tests call endTurn before they inspect raw rows or check that reads open no transaction. The
 * checks cover selects, deletes, constraints, page checksums and the id counter.
 */
#include "AttachmentSet.h"
#include "DataLayerException.h"
#include "EntityIdRange.h"
#include "EntityIdToLastModifiedMap.h"
#include "LogCapture.h"
#include "MessageStorageTestFixture.h"

#include <functional>

namespace {

// Messages 1 (user 1, room 10), 2 (user 2, room 10) and 3 (user 1, room 20).
class AttachmentStorageTest : public MessageStorageTest {
protected:
    // The base set-up has to run first, since the messages are added to the storage it prepares.
    void SetUp() override
    {
        MessageStorageTest::SetUp();
        addMessage(1, 1, 10);
        addMessage(2, 2, 10);
        addMessage(3, 1, 20);
    }

    void addAttachments(const QList<Attachment>& added)
    {
        for (const Attachment& one : added) {
            attachments()->insertAttachment(one);
        }
    }

    static QList<qint64> attachmentIdsOf(const AttachmentSet& set) { return set.attachmentIds().list(); }
};

TEST_F(AttachmentStorageTest, AttachmentReadsBackUnchangedAndItsNameIsStoredAsText)
{
    AttachmentProperties properties;
    properties.setHasThumbnail(true);
    // Cyrillic, an emoji and an umlaut together show that the name survives storage in full,
    // including a character outside the 16-bit range.
    const QString fileName = QStringLiteral("Отчёт 📎 ü.pdf");
    // The size does not fit into 32 bits, and the checksum starts with a zero byte, so a narrowed
    // number or a checksum handled as zero-terminated text would come back changed.
    const Attachment withThumbnail(7, 1, 10, AttachmentState::ChecksumVerificationOnServerSideInProgress, fileName,
        123456789012, QByteArray::fromHex("00ff10"), properties, 500, 600);
    const Attachment bare(8, 3, 20, AttachmentState::Initial, QString(), 0, QByteArray(), AttachmentProperties(), 1, 2);
    addAttachments({ withThumbnail, bare });
    EXPECT_EQ(attachments()->selectAttachmentByAttachmentId(7).toString(), withThumbnail.toString());
    const Attachment readBare = attachments()->selectAttachmentByAttachmentId(8);
    EXPECT_EQ(readBare.toString(), bare.toString());
    EXPECT_TRUE(readBare.fileChecksum().isEmpty());
    EXPECT_TRUE(attachments()->selectAttachmentByAttachmentId(9).isNull());
    endTurn();

    // The type of the name column is queried too, because a name stored as a blob could read back
    // correctly and still not compare as text in SQL. For the bare attachment, the empty name is
    // stored as empty text and the empty checksum as an empty blob, not as NULL.
    EXPECT_EQ(raw("SELECT ATTACHMENT_ID, TEXT_MESSAGE_ID, ROOM_ID, ATTACHMENT_STATE, typeof(FILE_NAME), FILE_NAME, "
                  "FILE_SIZE, FILE_CHECKSUM, CREATED_UTC_MILLIS, LAST_MODIFIED_UTC_MILLIS FROM ATTACHMENT ORDER BY 1"),
        (QStringList { "7|1|10|12|text|" + fileName + "|123456789012|x'00ff10'|500|600", "8|3|20|1|text||0|x''|1|2" }));
    EXPECT_EQ(raw("SELECT PROPERTIES FROM ATTACHMENT WHERE ATTACHMENT_ID = 7"),
        QStringList { "x'" + QString::fromLatin1(properties.toByteArray().toHex()) + "'" });

    // A state number it does not know is read as Initial, with the enumeration's log.
    m_storage->daoContext()->execute("UPDATE ATTACHMENT SET ATTACHMENT_STATE = 77 WHERE ATTACHMENT_ID = 7");
    LogCapture log;
    EXPECT_EQ(attachments()->selectAttachmentByAttachmentId(7).attachmentState(), AttachmentState::Initial);
    EXPECT_FALSE(log.texts(QtCriticalMsg).isEmpty());
}

TEST_F(AttachmentStorageTest, AttachmentUpdateRewritesEveryColumnButTheKey)
{
    addAttachments({ attachment(1, 1, 10) });
    AttachmentProperties properties;
    properties.setHasThumbnail(true);
    // Message, room, state, name, size, checksum, properties and both times are all given new
    // values, so a column missing from the update would show in the comparison.
    const Attachment moved(1, 3, 20, AttachmentState::UploadFromClientToServerFailed, QStringLiteral("b.bin"), 9,
        QByteArray("sum"), properties, 11, 12);
    attachments()->updateAttachment(moved);
    EXPECT_EQ(attachments()->selectAttachmentByAttachmentId(1).toString(), moved.toString());
    // Updating an unknown id neither throws nor inserts; the count stays at 1.
    attachments()->updateAttachment(attachment(5, 1, 10));
    EXPECT_EQ(attachments()->selectAttachmentCount(), 1);
    // Message 99 does not exist, so the update fails on the reference, just as an insert would.
    EXPECT_THROW(attachments()->updateAttachment(attachment(1, 99, 10)), DataLayerException);
}

TEST_F(AttachmentStorageTest, AttachmentSelectsByMessageAndByIds)
{
    EXPECT_EQ(attachments()->selectAttachmentCount(), 0);
    // Inserted out of id order so that the sorted results below cannot come from insertion order.
    addAttachments({ attachment(3, 1, 10), attachment(1, 1, 10), attachment(2, 2, 10) });
    const AttachmentSet ofMessage = attachments()->selectAttachmentsByTextMessageId(1);
    EXPECT_EQ(attachmentIdsOf(ofMessage), (QList<qint64> { 1, 3 }));
    EXPECT_EQ(ofMessage.value(3).toString(), attachment(3, 1, 10).toString());
    EXPECT_TRUE(attachments()->selectAttachmentsByTextMessageId(3).isEmpty());
    EXPECT_EQ(
        attachmentIdsOf(attachments()->selectAttachmentsByTextMessageIds({ 2, 3, 1 })), (QList<qint64> { 1, 2, 3 }));
    // An empty list of ids means no rows; it must not turn into a select without a condition, as
    // three rows exist at this point.
    EXPECT_TRUE(attachments()->selectAttachmentsByTextMessageIds({}).isEmpty());
    // Unknown ids such as 99 are left out without an error.
    EXPECT_EQ(attachmentIdsOf(attachments()->selectAttachmentsByAttachmentIds({ 3, 2, 99 })), (QList<qint64> { 2, 3 }));
    EXPECT_TRUE(attachments()->selectAttachmentsByAttachmentIds({}).isEmpty());
    EXPECT_EQ(attachments()->selectAttachmentCount(), 3);
}

TEST_F(AttachmentStorageTest, AttachmentsOfAUserAreThoseOfTheUsersMessagesInEveryRoom)
{
    addAttachments({ attachment(1, 1, 10), attachment(2, 2, 10), attachment(3, 3, 20), attachment(4, 1, 10) });
    // The user is found through the message: user 1 wrote message 1 in room 10 and message 3 in
    // room 20, which gives attachments 1 and 4 from the first and 3 from the second.
    EXPECT_EQ(attachments()->selectAttachmentIdsByUserId(1).list(), (QList<qint64> { 1, 3, 4 }));
    EXPECT_EQ(attachments()->selectAttachmentIdsByUserId(2).list(), QList<qint64> { 2 });
    EXPECT_TRUE(attachments()->selectAttachmentIdsByUserId(3).isEmpty());
    attachments()->deleteAttachmentsByUserId(1);
    EXPECT_EQ(attachmentIdsOf(attachments()->selectAttachmentsByAttachmentIds({ 1, 2, 3, 4 })), QList<qint64> { 2 });
}

TEST_F(AttachmentStorageTest, AttachmentDeletesRemoveExactlyTheirRows)
{
    struct Case {
        const char* name;
        std::function<void(AttachmentDao*)> remove;
        QList<qint64> left;
    };
    const QList<Case> cases = {
        { "by id", [](AttachmentDao* dao) { dao->deleteAttachmentByAttachmentId(2); }, { 1, 3, 4 } },
        { "absent id", [](AttachmentDao* dao) { dao->deleteAttachmentByAttachmentId(9); }, { 1, 2, 3, 4 } },
        { "by room", [](AttachmentDao* dao) { dao->deleteAttachmentsByRoomId(10); }, { 3 } },
        { "by message", [](AttachmentDao* dao) { dao->deleteAttachmentsByTextMessageId(1); }, { 2, 3 } },
    };
    for (const Case& c : cases) {
        // Both rooms are emptied before each case so that the same four ids can be inserted again;
        // rows left by the previous case would break the unique key.
        attachments()->deleteAttachmentsByRoomId(10);
        attachments()->deleteAttachmentsByRoomId(20);
        addAttachments({ attachment(1, 1, 10), attachment(2, 2, 10), attachment(3, 3, 20), attachment(4, 1, 10) });
        c.remove(attachments());
        EXPECT_EQ(attachmentIdsOf(attachments()->selectAttachmentsByAttachmentIds({ 1, 2, 3, 4 })), c.left) << c.name;
    }
}

TEST_F(AttachmentStorageTest, AttachmentConstraintsFailTheStatement)
{
    // The one valid row against which the following calls fail: an unknown message, an unknown
    // room, a repeated id, and the deletion of a room that is still referred to.
    addAttachments({ attachment(1, 1, 10) });
    EXPECT_THROW(attachments()->insertAttachment(attachment(2, 99, 10)), DataLayerException);
    EXPECT_THROW(attachments()->insertAttachment(attachment(2, 1, 99)), DataLayerException);
    EXPECT_THROW(attachments()->insertAttachment(attachment(1, 2, 10)), DataLayerException);
    EXPECT_THROW(m_storage->roomDao()->deleteRoomByRoomId(10), DataLayerException);
    // Ending the turn after the failures shows that they did not undo the earlier valid insert:
    // the one row is still there.
    endTurn();
    EXPECT_EQ(raw("SELECT ATTACHMENT_ID, TEXT_MESSAGE_ID FROM ATTACHMENT"), QStringList { "1|1" });
}

TEST_F(AttachmentStorageTest, AttachmentMapsAndChecksumFollowTheAttachmentsOwnRoom)
{
    // Attachment 4 names room 10 although its message lies in room 20.
    addAttachments({ attachment(1, 1, 10, 1500), attachment(2, 2, 10, 2500), attachment(3, 3, 20, 3500),
        attachment(4, 3, 10, 4500) });
    EXPECT_EQ(attachments()->selectAttachmentIdToLastModifiedByRoomId(10),
        (EntityIdToLastModifiedMap { { 1, 1500 }, { 2, 2500 }, { 4, 4500 } }));
    // Both ends of the range are included, as 2 and 4 are returned; a range whose start lies after
    // its end gives an empty map.
    EXPECT_EQ(attachments()->selectAttachmentIdToLastModifiedByRoomIdAndRange(10, EntityIdRange(2, 4)),
        (EntityIdToLastModifiedMap { { 2, 2500 }, { 4, 4500 } }));
    EXPECT_TRUE(attachments()->selectAttachmentIdToLastModifiedByRoomIdAndRange(10, EntityIdRange(4, 2)).isEmpty());

    // Pages are cut by number of rows and not by id: with a size of 2, ids 1 and 2 fill the first
    // page and id 4 stands alone on the second.
    EXPECT_EQ(attachments()->selectAttachmentPagesChecksum(10, 2),
        expectedChecksum({ { { 1, 1500 }, { 2, 2500 } }, { { 4, 4500 } } }));
    // Page size 0 gives the same checksum as pages of one row each, so it neither fails nor loops.
    EXPECT_EQ(attachments()->selectAttachmentPagesChecksum(10, 0),
        expectedChecksum({ { { 1, 1500 } }, { { 2, 2500 } }, { { 4, 4500 } } }));
    // A room without attachments gives the SHA-1 of no input, so both sides of a comparison get a
    // defined value even when there is nothing to compare.
    EXPECT_EQ(attachments()->selectAttachmentPagesChecksum(30, 2),
        QCryptographicHash::hash(QByteArray(), QCryptographicHash::Sha1));
    // Only the modification time of attachment 2 changes, from 2500 to 2600, and the checksum
    // follows it, although ids and pages stay the same.
    attachments()->updateAttachment(attachment(2, 2, 10, 2600));
    EXPECT_EQ(attachments()->selectAttachmentPagesChecksum(10, 2),
        expectedChecksum({ { { 1, 1500 }, { 2, 2600 } }, { { 4, 4500 } } }));
}

TEST_F(AttachmentStorageTest, AttachmentIdsCountFromOneAndReadsOpenNoTransaction)
{
    // The messages added in SetUp are writes as well; without this call, the pending check below
    // could pass because of them and not because of the attachment.
    endTurn();
    addAttachments({ attachment(1, 1, 10) });
    EXPECT_TRUE(automator()->isTransactionPending());
    endTurn();
    attachments()->selectAttachmentByAttachmentId(1);
    attachments()->selectAttachmentsByTextMessageId(1);
    attachments()->selectAttachmentsByAttachmentIds({ 1 });
    attachments()->selectAttachmentIdToLastModifiedByRoomIdAndRange(10, EntityIdRange(1, 5));
    attachments()->selectAttachmentIdsByUserId(1);
    attachments()->selectAttachmentPagesChecksum(10, 5);
    attachments()->selectAttachmentCount();
    EXPECT_FALSE(automator()->isTransactionPending());

    // The counter starts at 1 although attachment 1 was inserted above, so it does not look at the
    // ids in the table. Fetching an id is itself a write and opens a transaction.
    EXPECT_EQ(attachments()->nextAttachmentId(), 1);
    EXPECT_TRUE(automator()->isTransactionPending());
    EXPECT_EQ(attachments()->nextAttachmentId(), 2);
}

} // namespace
