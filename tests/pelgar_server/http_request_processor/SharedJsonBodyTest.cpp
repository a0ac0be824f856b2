// One answer's body shared by the calls that ask for it: made once, on a pool thread, for those
// who wait while it is made and for those who come after.
#include "impl/SharedJsonBody.h"
#include "EventLoopWait.h"
#include "LogCapture.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>

namespace shared_json_body_test {

using http_request_processor_impl::SharedJsonBody;

TEST(SharedJsonBodyTest, IsMadeOnceOffTheMainThreadForEveryoneWhoAsks)
{
    std::atomic<int> makings { 0 };
    std::atomic<bool> isMadeOffMainThread { false };
    QThread* mainThread = QThread::currentThread();
    const std::shared_ptr<SharedJsonBody> body = SharedJsonBody::start([&] {
        ++makings;
        isMadeOffMainThread = QThread::currentThread() != mainThread;
        return QByteArray("{\n}\n");
    });
    QObject first;
    QObject second;
    auto gone = std::make_unique<QObject>();
    QList<QByteArray> answers;
    bool isGoneAnswered = false;
    body->whenReady(&first, [&](const QByteArray& made) { answers.append(made); });
    body->whenReady(gone.get(), [&](const QByteArray&) { isGoneAnswered = true; });
    body->whenReady(&second, [&](const QByteArray& made) { answers.append(made); });
    gone.reset();
    ASSERT_TRUE(runUntil([&] { return answers.size() == 2; }));
    EXPECT_TRUE(body->isReady());

    // Asked once it is made: answered at once.
    body->whenReady(&first, [&](const QByteArray& made) { answers.append(made); });
    EXPECT_EQ(answers, QList<QByteArray>(3, "{\n}\n"));
    EXPECT_EQ(makings, 1);
    EXPECT_TRUE(isMadeOffMainThread);
    EXPECT_FALSE(isGoneAnswered);
}

TEST(SharedJsonBodyTest, AMakingThatFailsGivesItsWaitersANullBody)
{
    LogCapture log;
    const std::shared_ptr<SharedJsonBody> body
        = SharedJsonBody::start([]() -> QByteArray { throw std::runtime_error("no body"); });
    QObject caller;
    std::optional<QByteArray> answer;
    body->whenReady(&caller, [&](const QByteArray& made) { answer = made; });
    ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(answer->isNull());
    EXPECT_TRUE(log.texts(QtCriticalMsg).join(QLatin1Char('\n')).contains(QStringLiteral("no body")));
}

} // namespace shared_json_body_test
