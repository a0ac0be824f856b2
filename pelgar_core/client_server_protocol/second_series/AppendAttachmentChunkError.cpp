/*
 * Pairs each outcome value with its name in a table that is built on the first call and shared by
 * later ones. A value added to the enum needs its own row here to have a name.
 */
#include "AppendAttachmentChunkError.h"

const EnumerationTable& AppendAttachmentChunkError::table()
{
    // An undefined number reads as Ok, not as UnknownError: what older peers expect.
    static const EnumerationTable table("AppendAttachmentChunkError",
        {
            { Ok, "Ok" },
            { AttachmentNotFoundByAttachmentIdError, "AttachmentNotFoundByAttachmentIdError" },
            { WrongAttachmentStateError, "WrongAttachmentStateError" },
            { WrongChunkOffsetError, "WrongChunkOffsetError" },
            { ChunkDataTooLongError, "ChunkDataTooLongError" },
            { FileWriteError, "FileWriteError" },
            { UnknownError, "UnknownError" },
        },
        Ok, EnumerationTable::kUnexpectedValue);
    return table;
}
