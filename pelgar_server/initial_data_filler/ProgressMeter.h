#pragma once

#include <QElapsedTimer>
#include <QString>

namespace initial_data_filler_impl {

// Counts what a populator created, per batch and in all, and words the progress line.
class ProgressMeter {
public:
    ProgressMeter() = default;
    ProgressMeter(const QString& name, int total);

    void startTick();
    // A batch works for about one second.
    bool hasTickTimeLeft() const;
    void countOne();

    int created() const { return m_created; }
    int total() const { return m_total; }

    // "1250 (12.50%) users created; 1249/sec"
    QString toString() const;
    // The same line for a batch that took elapsedMsec.
    QString toString(qint64 elapsedMsec) const;

private:
    QElapsedTimer m_tickTimer;
    QString m_name;
    int m_total = 0;
    int m_created = 0;
    int m_createdThisTick = 0;
};

} // namespace initial_data_filler_impl
