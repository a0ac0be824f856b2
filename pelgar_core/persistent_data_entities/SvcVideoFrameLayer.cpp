/*
 * Fills one layer from its three values, without checking them.
 */
#include "SvcVideoFrameLayer.h"

SvcVideoFrameLayer::SvcVideoFrameLayer(const QSize& frameSize, qint32 layerValue, const QByteArray& encodedData)
    : m_frameSize(frameSize)
    , m_layerValue(layerValue)
    , m_encodedData(encodedData)
{
}
