/*
 * Collects the ids of the attachments in a set and prints the whole set; an empty set gives an
 * empty id set.
 */
#include "AttachmentSet.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

FlatSet<qint64> AttachmentSet::attachmentIds() const
{
    FlatSet<qint64> ids;
    for (const Attachment& attachment : m_records) {
        ids.insert(attachment.attachmentId());
    }
    return ids;
}

QString AttachmentSet::toString() const
{
    ToStringBuilder builder(REDUV_SHORT_CLASS_NAME(AttachmentSet));
    for (const Attachment& attachment : m_records) {
        // The empty label leaves each attachment's text to stand without a name before it.
        builder.add(QString(), attachment.toString());
    }
    return builder.toString();
}
