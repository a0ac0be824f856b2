#include "SharedJsonBody.h"

#include "ExecutionMonitor.h"

#include <QThreadPool>

namespace http_request_processor_impl {

std::shared_ptr<SharedJsonBody> SharedJsonBody::start(std::function<QByteArray()> make)
{
    // Deleted through the event loop: the last holder may let go inside onMade.
    std::shared_ptr<SharedJsonBody> body(new SharedJsonBody(), [](SharedJsonBody* gone) { gone->deleteLater(); });
    auto* task = new MakeJsonBodyTask(std::move(make));
    // Queued from the pool's thread; dropped with the body should it go first.
    connect(task, &MakeJsonBodyTask::made, body.get(), &SharedJsonBody::onMade);
    QThreadPool::globalInstance()->start(task);
    return body;
}

void SharedJsonBody::whenReady(QObject* context, std::function<void(const QByteArray& body)> answer)
{
    if (m_isReady) {
        answer(m_body);
        return;
    }
    m_waiters.append({ QPointer<QObject>(context), std::move(answer) });
}

void SharedJsonBody::onMade(const QByteArray& body)
{
    m_isReady = true;
    m_body = body;
    const auto waiters = std::exchange(m_waiters, {});
    for (const auto& [context, answer] : waiters) {
        if (context != nullptr) {
            answer(m_body);
        }
    }
}

void MakeJsonBodyTask::run()
{
    QByteArray body;
    ExecutionMonitor::execute([this, &body] { body = m_make(); });
    emit made(body);
}

} // namespace http_request_processor_impl
