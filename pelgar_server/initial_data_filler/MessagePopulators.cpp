/*
 * Two populators fill the existing rooms: one posts backdated text messages, the other hangs files
 * on messages already stored. For a text message, createOne counts the attempt, then a time, a
 * room, readers, a parent and an author are drawn before the finished message goes to the engine.
 * The per-room lists of recent top-level messages and active discussions carry state from one
 * message to the next and decide what gets replied to. Each populator reads the room ids once, so
 * the rooms have to exist by then.
 */
#include "MessagePopulators.h"

#include "Attachment.h"
#include "AttachmentEngine.h"
#include "AttachmentFileStorage.h"
#include "Engine.h"
#include "EntityIdToLastModifiedMap.h"
#include "FileUtil.h"
#include "PelgarServer.h"
#include "PopulatorRandom.h"
#include "RandomUtil.h"
#include "RoomEngine.h"
#include "RoomSet.h"
#include "TestDataFillerContext.h"
#include "TextMessage.h"
#include "TextMessageEngine.h"
#include "UserToRoomRelationEngine.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>

#include <algorithm>

namespace initial_data_filler_impl {

namespace {

// 365 days in milliseconds; a double because it is scaled by a fraction.
constexpr double kHistoryMsec = 31536000000.0;
// Seven days.
constexpr qint64 kMaxEditDelayMsec = 604800000;
// One hour.
constexpr qint64 kMaxReadDelayMsec = 3600000;
constexpr double kEditChance = 0.2;
constexpr double kReadChance = 0.9;
constexpr double kReplyChance = 0.5;
constexpr double kIssueChance = 0.2;
constexpr double kRecentParentChance = 0.1;
constexpr qsizetype kMaxRecentTopLevel = 100;
constexpr qsizetype kMaxActiveDiscussions = 50;
constexpr int kMaxIssueAssignees = 5;

// About four draws in five give 0, meaning no delay; the others fall anywhere below seven days.
qint64 randomEditDelay()
{
    return RandomUtil::randomChance(kEditChance) ? randomInRange(0, kMaxEditDelayMsec - 1) : 0;
}

// Drops the oldest ids from the front, so the list holds the latest maxSize entries in the order
// they were added.
void appendBounded(QList<qint64>* ids, qint64 id, qsizetype maxSize)
{
    ids->append(id);
    while (ids->size() > maxSize) {
        ids->removeFirst();
    }
}

} // namespace

// The rooms are shuffled once and then keep their order, because randomRoomId favours the front of
// the list: reshuffling later would change which rooms are busy.
TextMessagePopulator::TextMessagePopulator(TestDataFillerContext* context)
    : Populator(context, { "### Creating text messages...", 10, false })
    , m_roomIds(shuffled(engine()->roomEngine()->allRooms().roomIds().list()))
{
    m_progress = ProgressMeter(QStringLiteral("text messages"), context->config().totalNumberOfTextMessages());
}

TextMessagePopulator::~TextMessagePopulator() = default;

void TextMessagePopulator::prepare()
{
    m_textSource = std::make_unique<TextSource>(context()->config().textsDirs());
}

bool TextMessagePopulator::isFinished() const
{
    return m_count >= context()->config().totalNumberOfTextMessages();
}

void TextMessagePopulator::createOne()
{
    // Counted before the message is dated, so the share runs up to exactly 1 and the last message
    // is created "now".
    ++m_count;
    createTextMessage(m_textSource ? m_textSource->nextText() : QString());
}

void TextMessagePopulator::createTextMessage(const QString& text)
{
    const qint64 nowUtcMillis = QDateTime::currentMSecsSinceEpoch();
    // Messages are spaced evenly over the year, oldest first. With a total of 1000, message 250
    // has a share of 0.25 and is dated 0.75 * 365 = 273.75 days back.
    const double share = double(m_count) / double(context()->config().totalNumberOfTextMessages());
    const qint64 createdUtcMillis = qint64(double(nowUtcMillis) - (1.0 - share) * kHistoryMsec);
    // Edit and modification delays add up, which keeps created <= last edited <= last modified.
    const qint64 lastEditedUtcMillis = createdUtcMillis + randomEditDelay();
    const qint64 lastModifiedUtcMillis = lastEditedUtcMillis + randomEditDelay();

    const qint64 roomId = randomRoomId();
    if (roomId == 0) {
        // Counted all the same, so that the populator still ends.
        if (m_skippedWithoutRoom++ == 0) {
            qWarning() << "No room to post text messages in";
        }
        return;
    }

    TextMessageProperties properties;
    properties.setLastEditedUtcMillis(lastEditedUtcMillis);
    // Capped by the age of the message, so that no read mark lies in the future: a message ten
    // minutes old is read 0 to 599999 ms after its creation. The lower bound of 1 keeps the range
    // valid for a message created right now.
    const qint64 maxReadDelay = std::max<qint64>(1, std::min(kMaxReadDelayMsec, nowUtcMillis - createdUtcMillis));
    TextMessageReadTimestamps readTimestamps;
    for (const qint64 memberId : engine()->userToRoomRelationEngine()->userIdsByRoomId(roomId)) {
        if (RandomUtil::randomChance(kReadChance)) {
            readTimestamps.insert(memberId, createdUtcMillis + randomInRange(0, maxReadDelay - 1));
        }
    }
    properties.setTextMessageReadTimestamps(readTimestamps);

    const qint64 parentId = RandomUtil::randomChance(kReplyChance) ? randomParentTextMessageId(roomId) : 0;
    // The author is drawn from the members of the room; -1 stands in when it has none.
    const QList<qint64> author = randomUserIds(roomId, 1, 1);
    const qint64 authorId = author.isEmpty() ? -1 : author.first();

    TextMessageEngine* textMessageEngine = engine()->textMessageEngine();
    TextMessage textMessage(textMessageEngine->nextTextMessageId(), authorId, roomId, parentId,
        TextMessageType::Regular, TextMarkupType::TextPlain, text, properties, createdUtcMillis, lastModifiedUtcMillis);
    // Replies are neither remembered nor turned into issues. Parents are therefore always
    // top-level messages, and discussions stay one level deep.
    if (parentId == 0) {
        rememberTopLevelTextMessage(roomId, textMessage.textMessageId());
        if (RandomUtil::randomChance(kIssueChance)) {
            makeIssue(&textMessage);
        }
    }
    textMessageEngine->createTextMessage(textMessage);
}

qint64 TextMessagePopulator::randomRoomId() const
{
    if (m_roomIds.isEmpty()) {
        return 0;
    }
    // The cube crowds the draws at the front of the shuffled list: a few busy rooms, many
    // quiet ones.
    const double unit = randomUnit();
    // With 100 rooms, a draw of 0.5 gives 100 * 0.125, so index 12: about half of the messages
    // land in the first 13 rooms.
    const qsizetype index = qsizetype(double(m_roomIds.size()) * unit * unit * unit);
    return m_roomIds.at(std::min(index, m_roomIds.size() - 1));
}

// Nine draws in ten continue an active discussion and one looks at the recent top-level messages.
// While a room has no active discussion, only that tenth draw can open one; the others return 0
// and the message becomes top-level.
qint64 TextMessagePopulator::randomParentTextMessageId(qint64 roomId)
{
    const QList<qint64> recent = m_recentTopLevel.value(roomId);
    // A reference into the hash, created empty on first use, so that the append below changes the
    // stored list.
    QList<qint64>& active = m_activeDiscussions[roomId];
    const QList<qint64>& chosen = RandomUtil::randomChance(kRecentParentChance) ? recent : active;
    if (chosen.isEmpty()) {
        return 0;
    }
    qint64 parentId = chosen.at(randomIndex(chosen.size()));
    // An active discussion may have started with a message that has since left the recent list. It
    // is then swapped for a random recent one, so replies do not go to long-gone topics.
    if (!recent.contains(parentId)) {
        if (recent.isEmpty()) {
            return 0;
        }
        parentId = recent.at(randomIndex(recent.size()));
    }
    // Keeps the ids in the active list distinct.
    if (!active.contains(parentId)) {
        appendBounded(&active, parentId, kMaxActiveDiscussions);
    }
    return parentId;
}

void TextMessagePopulator::rememberTopLevelTextMessage(qint64 roomId, qint64 textMessageId)
{
    appendBounded(&m_recentTopLevel[roomId], textMessageId, kMaxRecentTopLevel);
}

// Taking each drawn id out of the candidates keeps the result distinct. It also caps it at the
// size of the room: asking for five in a room of three gives all three, even if that is below
// minCount.
QList<qint64> TextMessagePopulator::randomUserIds(qint64 roomId, int minCount, int maxCount) const
{
    if (maxCount <= 0) {
        return {};
    }
    QList<qint64> candidates = engine()->userToRoomRelationEngine()->userIdsByRoomId(roomId);
    if (candidates.isEmpty()) {
        return {};
    }
    const qint64 count = randomInRange(minCount, maxCount);
    QList<qint64> userIds;
    for (qint64 i = 0; i < count && !candidates.isEmpty(); ++i) {
        userIds.append(candidates.takeAt(randomIndex(candidates.size())));
    }
    std::sort(userIds.begin(), userIds.end());
    return userIds;
}

void TextMessagePopulator::makeIssue(TextMessage* textMessage) const
{
    textMessage->setTextMessageType(TextMessageType::Issue);
    // A reference, so the setters below change the message itself; this has to happen before the
    // message is handed to the engine.
    TextMessageProperties& properties = textMessage->properties();
    const QList<IssueType>& issueTypes = IssueType::values().list();
    properties.setIssueType(issueTypes.at(randomIndex(issueTypes.size())));
    const QList<IssueStatus>& issueStatuses = IssueStatus::values().list();
    properties.setIssueStatus(issueStatuses.at(randomIndex(issueStatuses.size())));
    properties.setIssueAssignees(randomUserIds(textMessage->roomId(), 0, kMaxIssueAssignees));
}

AttachmentPopulator::AttachmentPopulator(TestDataFillerContext* context)
    : Populator(context, { "### Creating attachments...", 0, true })
    , m_files(context->config().attachmentsDirs())
{
}

void AttachmentPopulator::prepare()
{
    // The meter also decides when the work is finished. It counts every createOne call, so a file
    // that cannot be read uses up one attempt and the populator still ends.
    m_progress = ProgressMeter(QStringLiteral("attachments"), context()->config().totalNumberOfAttachments());
    m_roomIds = engine()->roomEngine()->allRooms().roomIds().list();
}

bool AttachmentPopulator::isFinished() const
{
    return m_progress.created() >= context()->config().totalNumberOfAttachments();
}

void AttachmentPopulator::createOne()
{
    createAttachment(randomTextMessageId());
}

// Draws a room first and then one of its messages, so a message in a quiet room is likelier to be
// picked than one in a busy room. Rooms found empty are removed for good, which ends the loop and
// saves asking for them again.
qint64 AttachmentPopulator::randomTextMessageId()
{
    while (!m_roomIds.isEmpty()) {
        const qsizetype index = randomIndex(m_roomIds.size());
        const QList<qint64> textMessageIds
            = engine()->textMessageEngine()->textMessageIdToLastModifiedByRoomId(m_roomIds.at(index)).keys();
        if (!textMessageIds.isEmpty()) {
            return textMessageIds.at(randomIndex(textMessageIds.size()));
        }
        m_roomIds.removeAt(index);
    }
    qCritical() << "No rooms containing text messages";
    return -1;
}

void AttachmentPopulator::createAttachment(qint64 textMessageId)
{
    const QFileInfo file = m_files.next();
    QByteArray content;
    if (!FileUtil::readAll(file.absoluteFilePath(), &content)) {
        qCritical() << "Cannot read file:" << file.absoluteFilePath();
        return;
    }
    const QByteArray checksum = QCryptographicHash::hash(content, QCryptographicHash::Sha1);
    AttachmentEngine* attachmentEngine = engine()->attachmentEngine();
    // Stored in two steps: the engine first hands out the id and the room, then the update adds
    // the checksum and marks the attachment ready for download.
    const Attachment created
        = attachmentEngine->createAttachmentForTextMessage(textMessageId, file.fileName(), content.size());
    if (created.isNull()) {
        return;
    }
    attachmentEngine->updateAttachment(Attachment(created.attachmentId(), created.textMessageId(), created.roomId(),
        AttachmentState::ReadyForDownloadFromServerToClient, created.fileName(), created.fileSize(), checksum,
        created.properties(), created.createdUtcMillis(), QDateTime::currentMSecsSinceEpoch()));
    // The contents are written last because they are filed under the new attachment id. Without a
    // file storage only the record remains.
    AttachmentFileStorage* fileStorage = AttachmentFileStorage::instance(context()->server());
    if (fileStorage != nullptr) {
        fileStorage->writeAttachmentFile(created.attachmentId(), content);
    }
}

} // namespace initial_data_filler_impl
