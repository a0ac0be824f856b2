#pragma once

#include "FieldTable.h"
#include "SvcVideoFrameSerializer.h"
#include "VideoFrameSerializer.h"

// Field-table item types of the media frame messages, the largest and most frequent ones.
namespace client_server_protocol_impl {

// A frame as one ByteArray item holding its codec's byte form, with the frame's data copied
// once each way: reading decodes the item where it lies in the message's list (instead of
// copying it out first), writing puts the frame's items straight into the message's list
// (instead of building them apart and copying them in). Bytes that the codec refuses fail
// the message; empty bytes are the null frame.
template <typename Codec, typename T> struct MediaFrameItem {
    using Value = T;
    static void write(ArgList& list, const T& frame)
    {
        list.appendByteArrayOfItems([&frame](ArgList* items) { Codec::appendItems(frame, items); });
    }
    static bool read(ArgCursor& cursor, T* frame)
    {
        QByteArrayView bytes;
        if (!cursor.take(&ArgList::getByteArrayView, "QByteArray", &bytes)) {
            return false;
        }
        // The codec copies what it keeps, so the frame outlives the list these bytes lie in.
        return Codec::fromByteArray(QByteArray::fromRawData(bytes.data(), bytes.size()), frame);
    }
};

using SvcVideoFrameItem = MediaFrameItem<SvcVideoFrameSerializer, SvcVideoFrame>;
using VideoFrameItem = MediaFrameItem<VideoFrameSerializer, PelgarVideoFrame>;

} // namespace client_server_protocol_impl
