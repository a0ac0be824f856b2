/*
 * Turns a scalable video frame into a flat list of items and back. Writing runs through
 * appendItems, with toByteArray supplying a list of its own; reading must take the items in that
 * same order. Layers are not nested: their items lie inline after the count, which alone tells
 * where they stop and the original size begins.
 */
#include "SvcVideoFrameSerializer.h"

#include "ArgReader.h"

namespace client_server_protocol_impl {

bool SvcVideoFrameSerializer::fromByteArray(const QByteArray& bytes, SvcVideoFrame* frame)
{
    if (bytes.isEmpty()) {
        *frame = SvcVideoFrame();
        return true;
    }
    ArgReader reader(bytes);
    const qint32 sequenceNumber = reader.readInt32();
    const bool isKeyFrame = reader.readBool();
    const qint32 layerCount = reader.readInt32();
    // The count is not trusted: layers are taken while their items are there.
    QList<SvcVideoFrameLayer> layers;
    // With a count of 3 but items for two layers, the third pass takes the original size as its
    // frame size, finds no layer value and ends the loop; the check below then refuses the frame.
    for (qint32 i = 0; i < layerCount && !reader.hasError(); ++i) {
        const QSize frameSize = reader.readSize();
        const qint32 layerValue = reader.readInt32();
        const QByteArray encodedData = reader.readByteArray();
        layers.append(SvcVideoFrameLayer(frameSize, layerValue, encodedData));
    }
    const QSize originalSize = reader.readSize();
    if (reader.hasError()) {
        return false;
    }
    *frame = SvcVideoFrame(sequenceNumber, isKeyFrame, layers, originalSize);
    return true;
}

QByteArray SvcVideoFrameSerializer::toByteArray(const SvcVideoFrame& frame)
{
    ArgList list;
    appendItems(frame, &list);
    return list.toByteArray();
}

void SvcVideoFrameSerializer::appendItems(const SvcVideoFrame& frame, ArgList* list)
{
    if (frame.isNull()) {
        return;
    }
    const QList<SvcVideoFrameLayer> layers = frame.layers();
    list->appendInt32(frame.sequenceNumber());
    list->appendBool(frame.isKeyFrame());
    list->appendInt32(qint32(layers.size()));
    for (const SvcVideoFrameLayer& layer : layers) {
        list->appendSize(layer.frameSize());
        list->appendInt32(layer.layerValue());
        list->appendByteArray(layer.encodedData());
    }
    list->appendSize(frame.originalSize());
}

} // namespace client_server_protocol_impl
