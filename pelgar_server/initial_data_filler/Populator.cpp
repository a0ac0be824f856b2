/*
 * Runs a populator as a series of timer-driven batches. Starting it calls prepare and then arms
 * the timer; each timeout creates entities until the time of the batch is up or the subclass
 * reports that it is finished. The timer pointer also marks the populator as started, which blocks
 * a second start.
 */
#include "Populator.h"

#include "GreenTimer.h"
#include "TestDataFillerContext.h"

#include <QDebug>

namespace initial_data_filler_impl {

Populator::Populator(TestDataFillerContext* context, const Traits& traits)
    : m_context(context)
    , m_traits(traits)
{
}

Populator::~Populator() = default;

void Populator::startAndDeleteLaterWhenDone()
{
    if (m_timer != nullptr) {
        qCritical() << "Already started";
        return;
    }
    qDebug() << m_traits.startMessage;
    prepare();
    m_timer = new GreenTimer(this);
    connect(m_timer, &GreenTimer::timeout, this, &Populator::createNextBatch);
    m_timer->setInterval(m_traits.timerIntervalMsec);
    m_timer->start();
}

void Populator::createNextBatch()
{
    m_progress.startTick();
    while (m_progress.hasTickTimeLeft()) {
        if (isFinished()) {
            qDebug() << "Done.";
            // Stopped before done is emitted, so that no further timeout starts a batch while the
            // deferred deletion is pending.
            if (m_timer != nullptr) {
                m_timer->stop();
            }
            // The next step starts inside this emission and sees everything stored so far.
            emit done();
            deleteLater();
            if (!m_traits.logsLastProgress) {
                return;
            }
            break;
        }
        createOne();
        m_progress.countOne();
    }
    qDebug().noquote() << m_progress.toString();
}

Engine* Populator::engine() const
{
    return m_context->engine();
}

} // namespace initial_data_filler_impl
