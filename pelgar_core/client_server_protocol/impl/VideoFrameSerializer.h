#pragma once

#include "PelgarVideoFrame.h"

#include <QByteArray>

class ArgList;

namespace client_server_protocol_impl {

// The byte form of an encoded video frame: nine items, empty for the null frame. A frame
// that does not read is refused silently.
class VideoFrameSerializer {
public:
    VideoFrameSerializer() = delete;

    static bool fromByteArray(const QByteArray& bytes, PelgarVideoFrame* frame);
    static QByteArray toByteArray(const PelgarVideoFrame& frame);
    // The items of the byte form, appended to a list (nothing for the null frame): lets a
    // message write a frame straight into its own list.
    static void appendItems(const PelgarVideoFrame& frame, ArgList* list);
};

} // namespace client_server_protocol_impl
