#pragma once

#include "SvcVideoFrameLayer.h"

#include <QList>
#include <QSize>
#include <QString>

// One frame of scalable video; receivers get only its first layers, as many as their
// quality allows.
class SvcVideoFrame {
public:
    SvcVideoFrame() = default;
    SvcVideoFrame(
        qint32 sequenceNumber, bool isKeyFrame, const QList<SvcVideoFrameLayer>& layers, const QSize& originalSize);

    bool isNull() const { return m_isNull; }
    qint32 sequenceNumber() const { return m_sequenceNumber; }
    bool isKeyFrame() const { return m_isKeyFrame; }
    // Base layer first.
    QList<SvcVideoFrameLayer> layers() const { return m_layers; }
    QSize originalSize() const { return m_originalSize; }

    // The members even for the null frame, the layers by their number.
    QString toString() const;

private:
    bool m_isNull = true;
    qint32 m_sequenceNumber = 0;
    bool m_isKeyFrame = false;
    QList<SvcVideoFrameLayer> m_layers;
    QSize m_originalSize;
};
