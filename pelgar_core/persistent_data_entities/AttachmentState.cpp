/*
 * Ties each attachment state to its name, in a table that is built on the first call and then
 * shared. Initial is the fallback for numbers without a row.
 */
#include "AttachmentState.h"

const EnumerationTable& AttachmentState::table()
{
    // The enumeration has gaps, such as 2 to 4 and 10 to 11, which have no rows. A new state needs
    // a row here as well as a value in the header.
    static const EnumerationTable table("AttachmentState",
        {
            { Initial, "Initial" },
            { ChecksumCalculationOnClientSideInProgress, "ChecksumCalculationOnClientSideInProgress" },
            { ChecksumCalculationOnClientSideFailed, "ChecksumCalculationOnClientSideFailed" },
            { UploadFromClientToServerInProgress, "UploadFromClientToServerInProgress" },
            { UploadFromClientToServerFailed, "UploadFromClientToServerFailed" },
            { ChecksumVerificationOnServerSideInProgress, "ChecksumVerificationOnServerSideInProgress" },
            { ChecksumVerificationOnServerSideMismatch, "ChecksumVerificationOnServerSideMismatch" },
            { ChecksumVerificationOnServerSideFailed, "ChecksumVerificationOnServerSideFailed" },
            { ReadyForDownloadFromServerToClient, "ReadyForDownloadFromServerToClient" },
        },
        Initial, EnumerationTable::kUnexpectedIntValue);
    return table;
}
