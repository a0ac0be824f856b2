#pragma once

#include "Enumeration.h"

// How appending a chunk to an attachment's stored file ended.
class AppendAttachmentChunkError : public Enumeration<AppendAttachmentChunkError> {
public:
    enum Value : quint8 {
        // Written and flushed.
        Ok = 0,
        AttachmentNotFoundByAttachmentIdError = 1,
        // The attachment is not uploading.
        WrongAttachmentStateError = 2,
        // The offset is not the size stored so far.
        WrongChunkOffsetError = 3,
        // The file would grow past the attachment's file size.
        ChunkDataTooLongError = 4,
        FileWriteError = 5,
        UnknownError = 6,
    };

    AppendAttachmentChunkError(Value value)
        : Enumeration(value)
    {
    }

private:
    friend class Enumeration<AppendAttachmentChunkError>;
    static const EnumerationTable& table();
};
