#pragma once

#include "Attachment.h"
#include "FlatSet.h"
#include "SortedRecordSet.h"

// Attachments in ascending id order, one per id.
class AttachmentSet : public SortedRecordSet<Attachment, &Attachment::attachmentId> {
public:
    using SortedRecordSet::SortedRecordSet;

    FlatSet<qint64> attachmentIds() const;

    // Every attachment's full text: AttachmentSet[Attachment[...], Attachment[...]].
    QString toString() const;
};
