/*
 * Builds an encoded video frame from its parts and describes it as text. The bytes and timing are
 * stored untouched, with no decoding or conversion.
 */
#include "PelgarVideoFrame.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

// Duration, presentation and decompression timestamps are three qint64 in a row, so a mix-up still
// compiles. The frame counts as not null even when the data is empty. QByteArray shares its
// contents, so storing the data does not duplicate the bytes.
PelgarVideoFrame::PelgarVideoFrame(const VideoCodingFormat& videoCodingFormat, const QByteArray& encodedData,
    qint32 streamIndex, bool isKeyFrame, qint64 duration, qint64 presentationTimestamp, qint64 decompressionTimestamp,
    const QSize& timestampsTimeBase, const QByteArray& auxiliaryData)
    : m_isNull(false)
    , m_videoCodingFormat(videoCodingFormat)
    , m_encodedData(encodedData)
    , m_streamIndex(streamIndex)
    , m_isKeyFrame(isKeyFrame)
    , m_duration(duration)
    , m_presentationTimestamp(presentationTimestamp)
    , m_decompressionTimestamp(decompressionTimestamp)
    , m_timestampsTimeBase(timestampsTimeBase)
    , m_auxiliaryData(auxiliaryData)
{
}

// The null state is not printed; a default frame shows -1 for the stream index and both
// timestamps.
QString PelgarVideoFrame::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(PelgarVideoFrame))
        .add(QStringLiteral("m_videoCodingFormat.name()"), m_videoCodingFormat.name())
        .add(QStringLiteral("m_encodedData.size()"), QString::number(m_encodedData.size()))
        .add(QStringLiteral("m_streamIndex"), QString::number(m_streamIndex))
        .add(QStringLiteral("m_isKeyFrame"), m_isKeyFrame)
        .add(QStringLiteral("m_duration"), QString::number(m_duration))
        .add(QStringLiteral("m_presentationTimestamp"), QString::number(m_presentationTimestamp))
        .add(QStringLiteral("m_decompressionTimestamp"), QString::number(m_decompressionTimestamp))
        .add(QStringLiteral("m_timestampsTimeBase"), m_timestampsTimeBase)
        .add(QStringLiteral("m_auxiliaryData.size()"), QString::number(m_auxiliaryData.size()))
        .toString();
}
