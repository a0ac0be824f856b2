#pragma once

#include "SvcVideoFrame.h"

#include <QByteArray>

class ArgList;

namespace client_server_protocol_impl {

// The byte form of a scalable video frame: sequence number, key-frame flag, the layer count
// and each layer's size, value and data, then the original size; empty for the null frame.
// Frames arrive many times a second, so a frame that does not read is refused silently.
class SvcVideoFrameSerializer {
public:
    SvcVideoFrameSerializer() = delete;

    static bool fromByteArray(const QByteArray& bytes, SvcVideoFrame* frame);
    static QByteArray toByteArray(const SvcVideoFrame& frame);
    // The items of the byte form, appended to a list (nothing for the null frame): lets a
    // message write a frame straight into its own list.
    static void appendItems(const SvcVideoFrame& frame, ArgList* list);
};

} // namespace client_server_protocol_impl
