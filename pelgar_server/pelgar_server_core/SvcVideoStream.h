#pragma once

#include "GreenElapsedTimer.h"
#include "SvcVideoFrameTransmission.h"

#include <QByteArray>
#include <QList>

// What one receiving session knows of one sender's SVC video: how many layers it forwards and
// how the receiver's confirmations spread compared with the sends, over the last samples.
class SvcVideoStream {
public:
    static constexpr int kSampleCount = 32;
    static constexpr qint64 kRecentMs = 10000;
    static constexpr int kMinLayerCount = 1;
    static constexpr int kMaxLayerCount = 3;

    // Active from now, all layers, no statistics.
    explicit SvcVideoStream(const QByteArray& senderUserSessionId);

    QByteArray senderUserSessionId() const { return m_senderUserSessionId; }

    void touch();
    // At most kRecentMs since the last touch (or reset).
    bool isRecent() const;
    bool isInactive() const { return !isRecent(); }
    // Starts over as a new stream would.
    void reset();

    int layerCount() const { return m_layerCount; }
    // Clamped to kMinLayerCount..kMaxLayerCount.
    void setLayerCount(int layerCount);

    // By how much the spread of the confirmations exceeds that of the sends, relative to the
    // latter; 0 until kSampleCount samples, then smoothed.
    double delayGrowthRatio() const { return m_delayGrowthRatio; }
    // Ms between sends over the samples.
    double meanSendInterval() const { return m_meanSendInterval; }
    // Kilobits per second, smoothed.
    double bitRate() const { return m_bitRate; }
    int sampleCount() const { return int(m_samples.size()); }

    // A confirmed transmission; the statistics follow once kSampleCount are held. A sample whose
    // send time does not lie after its predecessor's gives no rate or ratio: there is nothing
    // to divide by.
    void addTransmission(const SvcVideoFrameTransmission& transmission);

private:
    QByteArray m_senderUserSessionId;
    GreenElapsedTimer m_activityTimer;
    QList<SvcVideoFrameTransmission> m_samples;
    double m_meanSendInterval = 0;
    double m_delayGrowthRatio = 0;
    double m_bitRate = 0;
    int m_layerCount = kMaxLayerCount;
};
