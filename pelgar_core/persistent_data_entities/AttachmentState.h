#pragma once

#include "Enumeration.h"

// Where an attachment's file stands between the uploading client and a verified copy on
// the server.
class AttachmentState : public Enumeration<AttachmentState> {
public:
    enum Value : quint8 {
        Initial = 1,
        ChecksumCalculationOnClientSideInProgress = 5,
        ChecksumCalculationOnClientSideFailed = 7,
        UploadFromClientToServerInProgress = 8,
        UploadFromClientToServerFailed = 9,
        ChecksumVerificationOnServerSideInProgress = 12,
        ChecksumVerificationOnServerSideMismatch = 13,
        ChecksumVerificationOnServerSideFailed = 14,
        // Final: no request may change it any more.
        ReadyForDownloadFromServerToClient = 15,
    };

    AttachmentState(Value value)
        : Enumeration(value)
    {
    }

private:
    friend class Enumeration<AttachmentState>;
    static const EnumerationTable& table();
};
