#pragma once

#include "Attachment.h"
#include "AttachmentSet.h"
#include "LruCache.h"

#include <QHash>

class AttachmentDao;

namespace storage_cache_impl {

// Single attachments by id (a bounded LRU) and, per text message, the ids of its
// attachments. A message's entry lists exactly its current attachments: any write of one of
// them drops the entry.
class AttachmentHash {
public:
    // Attachments held by id: those of a message at the bound of its count fit.
    static constexpr qint64 kCapacity = 1024;

    explicit AttachmentHash(AttachmentDao* dao);

    Attachment attachmentByAttachmentId(qint64 attachmentId);
    // Every id that is not held costs one single-row read.
    AttachmentSet attachmentsByAttachmentIds(const QList<qint64>& attachmentIds);
    AttachmentSet attachmentsByTextMessageId(qint64 textMessageId);
    // The number of the message's attachments when its list is held, else -1.
    qsizetype heldAttachmentCount(qint64 textMessageId) const;

    void invalidate(const Attachment& attachment);
    void clear();

    qint64 size() const { return m_hash.size(); }
    qint64 indexedTextMessageCount() const { return m_textMessageIdToAttachmentIdsMap.size(); }
    QString toString() const;

private:
    AttachmentDao* m_dao = nullptr;
    LruCache<Attachment, AttachmentSet, &Attachment::attachmentId> m_hash;
    QHash<qint64, QList<qint64>> m_textMessageIdToAttachmentIdsMap;
};

} // namespace storage_cache_impl
