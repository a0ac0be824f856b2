/*
 * Keeps a sliding window of confirmed transmissions. Until it is full, samples are only stored;
 * the one that fills it gives figures for the whole window, and each later one adjusts them and
 * pushes out the oldest.
 */
#include "SvcVideoStream.h"

#include <algorithm>

namespace {

// A weight of one twentieth for the newest sample.
constexpr double kSvcNewestSampleWeight = 0.05;

// 128 bytes are 1024 bits: 12800 bytes in 1000 ms give 100. The span must not be zero.
double svcKilobitsPerSecond(double bytes, double spanMs)
{
    return bytes / 128 / (spanMs / 1000);
}

} // namespace

SvcVideoStream::SvcVideoStream(const QByteArray& senderUserSessionId)
    : m_senderUserSessionId(senderUserSessionId)
{
}

void SvcVideoStream::touch()
{
    m_activityTimer.restart();
}

bool SvcVideoStream::isRecent() const
{
    return m_activityTimer.elapsed() <= kRecentMs;
}

void SvcVideoStream::reset()
{
    m_activityTimer.restart();
    m_samples.clear();
    m_meanSendInterval = 0;
    m_delayGrowthRatio = 0;
    m_layerCount = kMaxLayerCount;
}

void SvcVideoStream::setLayerCount(int layerCount)
{
    m_layerCount = std::clamp(layerCount, kMinLayerCount, kMaxLayerCount);
}

void SvcVideoStream::addTransmission(const SvcVideoFrameTransmission& transmission)
{
    m_samples.append(transmission);
    const qsizetype count = m_samples.size();
    if (count < kSampleCount) {
        return;
    }
    const SvcVideoFrameTransmission& newest = m_samples.last();
    // Client times come from the wire: differences in double cannot overflow.
    if (count == kSampleCount) {
        const SvcVideoFrameTransmission& first = m_samples.first();
        const double span = double(newest.serverSendUtcMillis()) - double(first.serverSendUtcMillis());
        // 32 samples enclose 31 intervals: a span of 3100 ms gives 100 ms.
        m_meanSendInterval = span / (kSampleCount - 1);
        if (span > 0) {
            double totalSize = 0;
            for (const SvcVideoFrameTransmission& sample : std::as_const(m_samples)) {
                totalSize += sample.size();
            }
            m_bitRate = svcKilobitsPerSecond(totalSize, span);
            const double clientSpan
                = double(newest.clientConfirmationUtcMillis()) - double(first.clientConfirmationUtcMillis());
            // Only differences of client times count, so an offset between the clocks cancels out.
            // Sends spread over 3100 ms and confirmations over 3410 ms give 0.1.
            m_delayGrowthRatio = (clientSpan - span) / span;
        }
        return;
    }
    const SvcVideoFrameTransmission& previous = m_samples.at(count - 2);
    const double interval = double(newest.serverSendUtcMillis()) - double(previous.serverSendUtcMillis());
    const double droppedInterval
        = double(m_samples.at(1).serverSendUtcMillis()) - double(m_samples.at(0).serverSendUtcMillis());
    // The newest interval replaces the one leaving the window: with a mean of 100, 131 in and 100
    // out give 101.
    m_meanSendInterval += (interval - droppedInterval) / (kSampleCount - 1);
    if (interval > 0) {
        const double clientInterval
            = double(newest.clientConfirmationUtcMillis()) - double(previous.clientConfirmationUtcMillis());
        m_bitRate = kSvcNewestSampleWeight * svcKilobitsPerSecond(newest.size(), interval)
            + (1 - kSvcNewestSampleWeight) * m_bitRate;
        // From 0, a confirmation gap twice the send gap gives 0.05, and a second one 0.0975.
        m_delayGrowthRatio = kSvcNewestSampleWeight * ((clientInterval - interval) / interval)
            + (1 - kSvcNewestSampleWeight) * m_delayGrowthRatio;
    }
    // Last, because the dropped interval above needs the oldest sample.
    m_samples.removeFirst();
}
