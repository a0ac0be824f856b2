/*
 * Builds a scalable video frame from its layers and gives it a short text form.
 */
#include "SvcVideoFrame.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

// Layers are kept in the order given, without a check, so the caller must put the base layer
// first.
SvcVideoFrame::SvcVideoFrame(
    qint32 sequenceNumber, bool isKeyFrame, const QList<SvcVideoFrameLayer>& layers, const QSize& originalSize)
    : m_isNull(false)
    , m_sequenceNumber(sequenceNumber)
    , m_isKeyFrame(isKeyFrame)
    , m_layers(layers)
    , m_originalSize(originalSize)
{
}

QString SvcVideoFrame::toString() const
{
    // Only the layer count is added, so encoded data stays out of the text.
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(SvcVideoFrame))
        .add(QStringLiteral("m_sequenceNumber"), QString::number(m_sequenceNumber))
        .add(QStringLiteral("m_isKeyFrame"), m_isKeyFrame)
        .add(QStringLiteral("m_layers.size()"), QString::number(m_layers.size()))
        .add(QStringLiteral("m_originalSize"), m_originalSize)
        .toString();
}
