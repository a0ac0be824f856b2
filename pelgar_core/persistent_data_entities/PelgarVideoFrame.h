#pragma once

#include "VideoCodingFormat.h"

#include <QByteArray>
#include <QSize>
#include <QString>

// One frame of ordinary encoded video, passed on as the sending client made it.
class PelgarVideoFrame {
public:
    PelgarVideoFrame() = default;
    PelgarVideoFrame(const VideoCodingFormat& videoCodingFormat, const QByteArray& encodedData, qint32 streamIndex,
        bool isKeyFrame, qint64 duration, qint64 presentationTimestamp, qint64 decompressionTimestamp,
        const QSize& timestampsTimeBase, const QByteArray& auxiliaryData);

    bool isNull() const { return m_isNull; }
    VideoCodingFormat videoCodingFormat() const { return m_videoCodingFormat; }
    QByteArray encodedData() const { return m_encodedData; }
    qint32 streamIndex() const { return m_streamIndex; }
    bool isKeyFrame() const { return m_isKeyFrame; }
    qint64 duration() const { return m_duration; }
    qint64 presentationTimestamp() const { return m_presentationTimestamp; }
    qint64 decompressionTimestamp() const { return m_decompressionTimestamp; }
    // The time base of the duration and both timestamps, as a pair of integers.
    QSize timestampsTimeBase() const { return m_timestampsTimeBase; }
    QByteArray auxiliaryData() const { return m_auxiliaryData; }

    // The members even for the null frame, the byte arrays by their size.
    QString toString() const;

private:
    bool m_isNull = true;
    VideoCodingFormat m_videoCodingFormat = VideoCodingFormat::Undefined;
    QByteArray m_encodedData;
    qint32 m_streamIndex = -1;
    bool m_isKeyFrame = false;
    qint64 m_duration = 0;
    qint64 m_presentationTimestamp = -1;
    qint64 m_decompressionTimestamp = -1;
    QSize m_timestampsTimeBase;
    QByteArray m_auxiliaryData;
};
