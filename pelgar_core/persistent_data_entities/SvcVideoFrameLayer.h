#pragma once

#include <QByteArray>
#include <QSize>

// One layer of a scalable video frame, carried as the sending client made it.
class SvcVideoFrameLayer {
public:
    SvcVideoFrameLayer(const QSize& frameSize, qint32 layerValue, const QByteArray& encodedData);

    QSize frameSize() const { return m_frameSize; }
    qint32 layerValue() const { return m_layerValue; }
    QByteArray encodedData() const { return m_encodedData; }

private:
    QSize m_frameSize;
    qint32 m_layerValue;
    QByteArray m_encodedData;
};
