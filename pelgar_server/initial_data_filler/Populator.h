#pragma once

#include "ProgressMeter.h"

#include <QObject>

class Engine;
class GreenTimer;

namespace initial_data_filler_impl {

class TestDataFillerContext;

// What the populators of a demonstration data set share: each creates its entities in batches
// of about one second on the main thread's event loop, so that the server keeps serving in
// between, and deletes itself once it is done.
class Populator : public QObject {
    Q_OBJECT

public:
    ~Populator() override;

    void startAndDeleteLaterWhenDone();

    const ProgressMeter& progress() const { return m_progress; }

signals:
    void done();

protected:
    struct Traits {
        const char* startMessage;
        qint64 timerIntervalMsec;
        // Whether the progress line is logged once more after "Done.".
        bool logsLastProgress;
    };

    Populator(TestDataFillerContext* context, const Traits& traits);

    // Readies the work and sets up the progress meter.
    virtual void prepare() = 0;
    virtual bool isFinished() const = 0;
    virtual void createOne() = 0;

    // One batch.
    void createNextBatch();

    TestDataFillerContext* context() const { return m_context; }
    Engine* engine() const;

    ProgressMeter m_progress;

private:
    TestDataFillerContext* const m_context;
    const Traits m_traits;
    GreenTimer* m_timer = nullptr;
};

} // namespace initial_data_filler_impl
