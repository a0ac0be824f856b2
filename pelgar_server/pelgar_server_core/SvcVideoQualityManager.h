#pragma once

#include "GreenElapsedTimer.h"
#include "SvcVideoFrameTransmission.h"
#include "SvcVideoStream.h"

#include <QList>
#include <QObject>

class GreenTimer;
class SvcVideoFrame;
class UserSession;

namespace client_server_protocol {
class SvcVideoFrameEvent;
class SvcVideoFrameEventConfirmationCommand;
} // namespace client_server_protocol

// Adapts, for one receiving session, how many layers of each sender's SVC video frames it gets:
// a layer less for the richest stream when the session's confirmations fall behind the sends or
// pile up, a layer more for the poorest after a long calm. Owned by its session; main thread.
class SvcVideoQualityManager : public QObject {
public:
    static constexpr int kMaxPendingTransmissions = 40;
    // A transmission the client has not confirmed by then never will be: dropped, so that a
    // receiver that lost some confirmations does not stay over the limit for good.
    static constexpr qint64 kPendingTransmissionLifetimeMs = 10000;
    static constexpr double kDelayGrowthRatioLimit = 0.08;
    static constexpr qint64 kMinDecreaseIntervalMs = 2500;
    static constexpr qint64 kCalmBeforeIncreaseMs = 20000;
    static constexpr qint64 kSweepIntervalMs = 30000;

    explicit SvcVideoQualityManager(QObject* parent);

    // Fills the event with the layers this session gets of the frame, or leaves it untouched
    // (null) when the frame is dropped for this session.
    void onSvcVideoFrameTransmitted(
        UserSession* sender, const SvcVideoFrame& frame, client_server_protocol::SvcVideoFrameEvent* event);
    void onSvcVideoFrameEventConfirmation(
        const client_server_protocol::SvcVideoFrameEventConfirmationCommand& confirmation);

    QList<SvcVideoStream> streams() const { return m_streams; }
    int pendingTransmissionCount() const { return int(m_pendingTransmissions.size()); }

private:
    // The index of the sender's recent stream, made or started over as needed.
    qsizetype touchStream(UserSession* sender);
    void decreaseQuality();
    void increaseQuality();
    void removeInactiveStreams();
    void dropStalePendingTransmissions();

    qint64 m_nextEventId = 1;
    QList<SvcVideoFrameTransmission> m_pendingTransmissions;
    QList<SvcVideoStream> m_streams;
    GreenElapsedTimer m_sinceDecrease;
    GreenElapsedTimer m_sinceIncrease;
    GreenElapsedTimer m_sinceTrouble;
    GreenTimer* m_sweepTimer = nullptr;
};
