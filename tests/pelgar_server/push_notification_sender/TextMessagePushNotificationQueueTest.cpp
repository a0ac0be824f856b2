#include "impl/TextMessagePushNotificationQueue.h"
#include "PushTestFixture.h"
#include "TextMessagePushNotification.h"
#include "TextMessagesMarkedAsReadEngineEvent.h"
#include "TextMessagesUpdatedEngineEvent.h"
#include "impl/PushNotificationClient.h"

using push_notification_sender_impl::PushNotificationClient;
using push_notification_sender_impl::TextMessagePushNotificationQueue;

// Keeps (message id, recipient) of each text-message notification handed over.
class RecordingPushNotificationClient : public PushNotificationClient {
public:
    RecordingPushNotificationClient()
        : PushNotificationClient(nullptr, nullptr, PushServiceSettings())
    {
    }

    using PushNotificationClient::send;
    void send(const TextMessagePushNotification& notification) override
    {
        sent.append({ notification.textMessageId, notification.userId });
    }

    QList<QPair<qint64, qint64>> sent;
};

// A queue whose clock the test sets.
class ClockedTextMessagePushNotificationQueue : public TextMessagePushNotificationQueue {
public:
    using TextMessagePushNotificationQueue::TextMessagePushNotificationQueue;

    qint64 now = 1000000;

protected:
    qint64 currentTimeMillis() const override { return now; }
};

namespace {

TextMessagePushNotification queuedNotification(qint64 textMessageId, qint64 recipientUserId)
{
    TextMessagePushNotification notification;
    notification.clientType = ClientType::Android;
    notification.deviceToken = QStringLiteral("device");
    notification.textMessageId = textMessageId;
    notification.userId = recipientUserId;
    return notification;
}

TextMessage messageReadBy(qint64 textMessageId, const QList<qint64>& readerUserIds)
{
    TextMessageProperties properties;
    for (const qint64 reader : readerUserIds) {
        properties.textMessageReadTimestamps().insert(reader, 1000);
    }
    return TextMessage(textMessageId, 1, 2, 0, TextMessageType::Regular, TextMarkupType::TextPlain,
        QStringLiteral("text"), properties, 500, 1000);
}

} // namespace

class TextMessagePushNotificationQueueTest : public PushEngineTest {
protected:
    void SetUp() override
    {
        PushEngineTest::SetUp();
        m_queue = std::make_unique<ClockedTextMessagePushNotificationQueue>(engine(), &m_client, nullptr);
    }

    void TearDown() override
    {
        m_queue.reset();
        PushEngineTest::TearDown();
    }

    // Runs one check at the given time after the start.
    QList<QPair<qint64, qint64>> sentAt(qint64 elapsed)
    {
        m_queue->now = kStart + elapsed;
        m_queue->sendPendingNotifications();
        return std::exchange(m_client.sent, {});
    }

    void readMark(const TextMessageSet& messages)
    {
        emit engine()->engineEvent(TextMessagesUpdatedEngineEvent(messages, messages));
    }

    static constexpr qint64 kStart = 1000000;
    RecordingPushNotificationClient m_client;
    std::unique_ptr<ClockedTextMessagePushNotificationQueue> m_queue;
};

TEST_F(TextMessagePushNotificationQueueTest, SendsFiveSecondsLaterOfEqualTimesTheLastFirst)
{
    m_queue->enqueue(queuedNotification(1, 7));
    m_queue->enqueue(queuedNotification(2, 7));
    m_queue->now = kStart + 1;
    m_queue->enqueue(queuedNotification(3, 7));

    EXPECT_TRUE(sentAt(0).isEmpty());
    EXPECT_TRUE(sentAt(4999).isEmpty());
    const QList<QPair<qint64, qint64>> firstTwo { { 2, 7 }, { 1, 7 } };
    EXPECT_EQ(sentAt(5000), firstTwo);
    const QList<QPair<qint64, qint64>> third { { 3, 7 } };
    EXPECT_EQ(sentAt(5600), third);
    EXPECT_TRUE(sentAt(20000).isEmpty());
}

TEST_F(TextMessagePushNotificationQueueTest, ClockSetBackDelaysAndForwardSendsAtOnce)
{
    m_queue->enqueue(queuedNotification(1, 7));
    EXPECT_TRUE(sentAt(-60000 + 5500).isEmpty());
    EXPECT_EQ(sentAt(60000).size(), 1);
}

TEST_F(TextMessagePushNotificationQueueTest, ReadMarkOfTheRecipientDropsOnlyThatNotification)
{
    m_queue->enqueue(queuedNotification(9, 7));
    m_queue->enqueue(queuedNotification(9, 8));
    m_queue->enqueue(queuedNotification(10, 7));
    m_queue->enqueue(queuedNotification(11, 7));

    // Read by the author and user 7; message 11 read by others only.
    TextMessageSet updated;
    updated.insert(messageReadBy(9, { 1, 7 }));
    updated.insert(messageReadBy(11, { 1, 8 }));
    readMark(updated);
    // Another kind of read event removes nothing.
    emit engine()->engineEvent(TextMessagesMarkedAsReadEngineEvent(8));

    QList<QPair<qint64, qint64>> sent = sentAt(5000);
    std::sort(sent.begin(), sent.end());
    const QList<QPair<qint64, qint64>> expected { { 9, 8 }, { 10, 7 }, { 11, 7 } };
    EXPECT_EQ(sent, expected);
}

// Posts faster than five seconds of them fit in the queue's memory: the notification due soonest
// goes out at once to make room for the new one, with a warning that does not grow with them but
// tells each once, and what stays waits its delay as before. Longer texts fill it sooner.
TEST_F(TextMessagePushNotificationQueueTest, FullQueueSendsTheNotificationDueSoonestAtOnce)
{
    constexpr qint64 kBound = TextMessagePushNotificationQueue::kMaxPendingNotificationBytes;
    constexpr int kBeyond = 3;
    int shortTextsKept = 0;
    for (const int textLength : { 0, 2000 }) {
        SCOPED_TRACE(textLength);
        m_queue = std::make_unique<ClockedTextMessagePushNotificationQueue>(engine(), &m_client, nullptr);
        LogCapture log;
        int enqueued = 0;
        const auto enqueue = [&] {
            TextMessagePushNotification notification = queuedNotification(enqueued, 7);
            notification.body = QString(textLength, QLatin1Char('x'));
            m_queue->now = kStart + enqueued;
            m_queue->enqueue(notification);
            ++enqueued;
        };
        while (m_client.sent.isEmpty()) {
            enqueue();
        }
        for (int i = 1; i < kBeyond; ++i) {
            enqueue();
        }
        const int kept = enqueued - kBeyond;
        EXPECT_EQ(m_queue->pendingCount(), kept);
        EXPECT_LE(m_queue->pendingBytes(), kBound);
        const QList<QPair<qint64, qint64>> early { { 0, 7 }, { 1, 7 }, { 2, 7 } };
        EXPECT_EQ(std::exchange(m_client.sent, {}), early);
        const QString warning = QStringLiteral(
            "16 MiB of new-message notifications already wait for their delay; the one due soonest is sent at once.");
        ASSERT_TRUE(log.texts(QtWarningMsg).contains(warning));
        // Nothing falls due while the event loop turns for the end of the warnings' interval.
        m_queue->now = kStart;
        EXPECT_EQ(LimitedWarnings::toldOnceInterval(log, warning, kBeyond), kBeyond);

        EXPECT_TRUE(sentAt(kBeyond + 4999).isEmpty());
        const QList<QPair<qint64, qint64>> sent = sentAt(enqueued + 5000);
        ASSERT_EQ(sent.size(), kept);
        EXPECT_EQ(sent.first().first, kBeyond);
        EXPECT_EQ(sent.last().first, enqueued - 1);
        if (textLength == 0) {
            shortTextsKept = kept;
            // A few quick posts into a room of a thousand mobile members wait whole.
            EXPECT_GE(kept, 20000);
        } else {
            EXPECT_LT(kept, shortTextsKept / 2);
        }
    }
}
