#pragma once

#include "Populator.h"
#include "TestDataSources.h"

#include <QHash>
#include <QList>

#include <memory>

class TextMessage;

namespace initial_data_filler_impl {

// A year of conversation: messages spread over the last 365 days, busier in some rooms than
// others, with read marks, replies that mostly continue running discussions, and issues.
class TextMessagePopulator : public Populator {
    Q_OBJECT

public:
    explicit TextMessagePopulator(TestDataFillerContext* context);
    ~TextMessagePopulator() override;

    void createTextMessage(const QString& text);
    // 0 when there is no room at all.
    qint64 randomRoomId() const;
    // 0 for a new top-level message.
    qint64 randomParentTextMessageId(qint64 roomId);
    void rememberTopLevelTextMessage(qint64 roomId, qint64 textMessageId);
    // Between minCount and maxCount distinct members of the room, ascending.
    QList<qint64> randomUserIds(qint64 roomId, int minCount, int maxCount) const;
    void makeIssue(TextMessage* textMessage) const;

public slots:
    void createNextTextMessages() { createNextBatch(); }

protected:
    void prepare() override;
    bool isFinished() const override;
    void createOne() override;

private:
    std::unique_ptr<TextSource> m_textSource;
    int m_count = 0;
    int m_skippedWithoutRoom = 0;
    QList<qint64> m_roomIds;
    QHash<qint64, QList<qint64>> m_recentTopLevel;
    QHash<qint64, QList<qint64>> m_activeDiscussions;
};

// Files attached to random messages, their contents stored in the attachment file store.
class AttachmentPopulator : public Populator {
    Q_OBJECT

public:
    explicit AttachmentPopulator(TestDataFillerContext* context);

    // -1 when no room holds a message.
    qint64 randomTextMessageId();
    void createAttachment(qint64 textMessageId);

public slots:
    void createNextAttachments() { createNextBatch(); }

protected:
    void prepare() override;
    bool isFinished() const override;
    void createOne() override;

private:
    AttachmentFileList m_files;
    // Rooms that may still hold messages, ascending.
    QList<qint64> m_roomIds;
};

} // namespace initial_data_filler_impl
