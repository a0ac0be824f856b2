/*
 * Runs a feedback loop between sending and confirming. Each forwarded frame gets an event id and
 * waits in m_pendingTransmissions; the confirmation with that id moves it into its sender's
 * stream, whose delay growth then decides between a layer less and a layer more. Too many waiting
 * frames also count as trouble. A timer sweeps out streams that have gone quiet.
 */
#include "SvcVideoQualityManager.h"

#include "GreenTimer.h"
#include "SvcVideoFrame.h"
#include "SvcVideoFrameEvent.h"
#include "SvcVideoFrameEventConfirmationCommand.h"
#include "UserSession.h"
#include "UtcClock.h"

SvcVideoQualityManager::SvcVideoQualityManager(QObject* parent)
    : QObject(parent)
{
}

// The returned index holds only until m_streams next changes, so callers use it at once.
qsizetype SvcVideoQualityManager::touchStream(UserSession* sender)
{
    const QByteArray senderId = sender->userSessionId();
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_streams.size(); ++i) {
        if (m_streams.at(i).isRecent() && m_streams.at(i).senderUserSessionId() == senderId) {
            index = i;
            break;
        }
    }
    if (index == -1) {
        // An inactive stream of the sender is left for the sweep.
        m_streams.append(SvcVideoStream(senderId));
        index = m_streams.size() - 1;
    }
    SvcVideoStream& stream = m_streams[index];
    // isRecent() reads the running timer anew, so a stream found recent above may have expired by
    // now; it then starts over.
    if (stream.isInactive()) {
        stream.reset();
    } else {
        stream.touch();
    }
    // Made with the first stream: most sessions never receive video.
    if (m_sweepTimer == nullptr) {
        m_sweepTimer = new GreenTimer(this);
        m_sweepTimer->setInterval(kSweepIntervalMs);
        connect(m_sweepTimer, &GreenTimer::timeout, this, [this] { removeInactiveStreams(); });
    }
    // The sweep stops its timer when no stream is left, so a later stream has to start it again.
    if (!m_sweepTimer->isActive()) {
        m_sweepTimer->start();
    }
    return index;
}

void SvcVideoQualityManager::dropStalePendingTransmissions()
{
    const qint64 now = UtcClock::nowMillis();
    m_pendingTransmissions.removeIf([now](const SvcVideoFrameTransmission& transmission) {
        return now - transmission.serverSendUtcMillis() > kPendingTransmissionLifetimeMs;
    });
}

void SvcVideoQualityManager::onSvcVideoFrameTransmitted(
    UserSession* sender, const SvcVideoFrame& frame, client_server_protocol::SvcVideoFrameEvent* event)
{
    // Touched before the limit is checked, so a sender whose frames are being dropped still has a
    // recent stream that can lose a layer.
    const qsizetype streamIndex = touchStream(sender);
    dropStalePendingTransmissions();
    // Stale entries are gone by now. With 40 still waiting, the next frame gets no id and is not
    // recorded.
    if (m_pendingTransmissions.size() >= kMaxPendingTransmissions) {
        decreaseQuality();
        return;
    }
    SvcVideoStream& stream = m_streams[streamIndex];
    const QList<SvcVideoFrameLayer> layers = frame.layers();
    // A sender that sends fewer layers lowers the count: after a one-layer frame, three-layer
    // frames are cut to one layer until increaseQuality() raises it.
    if (layers.size() < stream.layerCount()) {
        stream.setLayerCount(int(layers.size()));
    }
    // The count never falls below 1, so for a frame without layers the minimum keeps first()
    // within the list.
    const QList<SvcVideoFrameLayer> keptLayers = layers.first(std::min<qsizetype>(layers.size(), stream.layerCount()));
    int size = 0;
    for (const SvcVideoFrameLayer& layer : keptLayers) {
        size += int(layer.encodedData().size());
    }
    const qint64 eventId = m_nextEventId++;
    m_pendingTransmissions.append(
        SvcVideoFrameTransmission(sender->userSessionId(), eventId, UtcClock::nowMillis(), 0, size));
    *event = client_server_protocol::SvcVideoFrameEvent(eventId, sender->userId(),
        SvcVideoFrame(frame.sequenceNumber(), frame.isKeyFrame(), keptLayers, frame.originalSize()));
}

void SvcVideoQualityManager::onSvcVideoFrameEventConfirmation(
    const client_server_protocol::SvcVideoFrameEventConfirmationCommand& confirmation)
{
    qsizetype pendingIndex = -1;
    for (qsizetype i = 0; i < m_pendingTransmissions.size(); ++i) {
        if (m_pendingTransmissions.at(i).eventId() == confirmation.svcVideoFrameEventId()) {
            pendingIndex = i;
            break;
        }
    }
    // The id was never issued, was already confirmed or has been dropped as stale.
    if (pendingIndex == -1) {
        return;
    }
    SvcVideoFrameTransmission transmission = m_pendingTransmissions.takeAt(pendingIndex);
    transmission.setClientConfirmationUtcMillis(confirmation.clientUtcTimestampInMillis());
    bool isAdded = false;
    for (SvcVideoStream& stream : m_streams) {
        if (stream.isRecent() && stream.senderUserSessionId() == transmission.senderUserSessionId()) {
            stream.addTransmission(transmission);
            isAdded = true;
            break;
        }
    }
    // The sender's stream has gone quiet meanwhile, so this confirmation does not affect quality.
    if (!isAdded) {
        return;
    }
    // Every recent stream is checked, not just the confirmed one, since they share the receiver:
    // one over the limit is enough to block an increase.
    for (const SvcVideoStream& stream : std::as_const(m_streams)) {
        if (stream.isRecent() && stream.delayGrowthRatio() > kDelayGrowthRatioLimit) {
            decreaseQuality();
            return;
        }
    }
    increaseQuality();
}

void SvcVideoQualityManager::increaseQuality()
{
    // Both timers must have run 20 s, so a climb from one layer to three takes two steps at least
    // 20 s apart.
    if (m_sinceIncrease.elapsed() < kCalmBeforeIncreaseMs || m_sinceTrouble.elapsed() < kCalmBeforeIncreaseMs) {
        return;
    }
    SvcVideoStream* poorest = nullptr;
    for (SvcVideoStream& stream : m_streams) {
        if (stream.isRecent() && stream.layerCount() < SvcVideoStream::kMaxLayerCount
            && (poorest == nullptr || stream.layerCount() < poorest->layerCount())) {
            poorest = &stream;
        }
    }
    if (poorest != nullptr) {
        poorest->setLayerCount(poorest->layerCount() + 1);
        m_sinceIncrease.restart();
    }
}

void SvcVideoQualityManager::decreaseQuality()
{
    // Restarted even when the decrease below is refused, so continuing trouble keeps postponing
    // the next increase.
    m_sinceTrouble.restart();
    if (m_sinceDecrease.elapsed() < kMinDecreaseIntervalMs) {
        return;
    }
    SvcVideoStream* richest = nullptr;
    for (SvcVideoStream& stream : m_streams) {
        // The strict comparison keeps the first of equals: layer counts 3, 2, 3 become 2, 2, 3.
        if (stream.isRecent() && stream.layerCount() > SvcVideoStream::kMinLayerCount
            && (richest == nullptr || stream.layerCount() > richest->layerCount())) {
            richest = &stream;
        }
    }
    // When all are at the minimum the interval is not restarted, so a later decrease need not wait
    // for it.
    if (richest != nullptr) {
        richest->setLayerCount(richest->layerCount() - 1);
        m_sinceDecrease.restart();
    }
}

void SvcVideoQualityManager::removeInactiveStreams()
{
    m_streams.removeIf([](const SvcVideoStream& stream) { return stream.isInactive(); });
    if (m_streams.isEmpty()) {
        m_sweepTimer->stop();
    }
}
