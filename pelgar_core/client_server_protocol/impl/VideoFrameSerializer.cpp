/*
 * Converts an encoded video frame to bytes and back as nine positional items. The writing order
 * lives in appendItems, which toByteArray calls on a fresh list, so both ways of writing give the
 * same items; fromByteArray has to mirror that order and the integer widths. The target frame is
 * assigned only for empty bytes or after a complete read.
 */
#include "VideoFrameSerializer.h"

#include "ArgReader.h"

namespace client_server_protocol_impl {

bool VideoFrameSerializer::fromByteArray(const QByteArray& bytes, PelgarVideoFrame* frame)
{
    if (bytes.isEmpty()) {
        *frame = PelgarVideoFrame();
        return true;
    }
    ArgReader reader(bytes);
    const qint8 videoCodingFormat = reader.readInt8();
    const QByteArray encodedData = reader.readByteArray();
    const qint32 streamIndex = reader.readInt32();
    const bool isKeyFrame = reader.readBool();
    const qint64 duration = reader.readInt64();
    const qint64 presentationTimestamp = reader.readInt64();
    const qint64 decompressionTimestamp = reader.readInt64();
    // A QSize serves here as a pair of integers for the time base, not as picture dimensions.
    const QSize timestampsTimeBase = reader.readSize();
    const QByteArray auxiliaryData = reader.readByteArray();
    // Nothing read above is used until this check has covered all nine items.
    if (reader.hasError()) {
        return false;
    }
    *frame = PelgarVideoFrame(VideoCodingFormat::fromInt(videoCodingFormat), encodedData, streamIndex, isKeyFrame,
        duration, presentationTimestamp, decompressionTimestamp, timestampsTimeBase, auxiliaryData);
    return true;
}

QByteArray VideoFrameSerializer::toByteArray(const PelgarVideoFrame& frame)
{
    ArgList list;
    appendItems(frame, &list);
    return list.toByteArray();
}

void VideoFrameSerializer::appendItems(const PelgarVideoFrame& frame, ArgList* list)
{
    // For the null frame the list stays as it was, so toByteArray serializes an empty list.
    if (frame.isNull()) {
        return;
    }
    list->appendInt8(qint8(frame.videoCodingFormat().value()));
    list->appendByteArray(frame.encodedData());
    list->appendInt32(frame.streamIndex());
    list->appendBool(frame.isKeyFrame());
    list->appendInt64(frame.duration());
    list->appendInt64(frame.presentationTimestamp());
    list->appendInt64(frame.decompressionTimestamp());
    list->appendSize(frame.timestampsTimeBase());
    list->appendByteArray(frame.auxiliaryData());
}

} // namespace client_server_protocol_impl
