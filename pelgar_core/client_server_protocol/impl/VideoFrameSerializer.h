#pragma once

#include "PelgarVideoFrame.h"

#include <QByteArray>

namespace client_server_protocol_impl {

// The byte form of an encoded video frame: nine items, empty for the null frame. A frame
// that does not read is refused silently.
class VideoFrameSerializer {
public:
    VideoFrameSerializer() = delete;

    static bool fromByteArray(const QByteArray& bytes, PelgarVideoFrame* frame);
    static QByteArray toByteArray(const PelgarVideoFrame& frame);
};

} // namespace client_server_protocol_impl
