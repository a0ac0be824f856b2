#include "AttachmentHash.h"

#include "AttachmentDao.h"
#include "StringUtil.h"
#include "ToStringBuilder.h"

namespace storage_cache_impl {

AttachmentHash::AttachmentHash(AttachmentDao* dao)
    : m_dao(dao)
    , m_hash([dao](qint64 attachmentId) { return dao->selectAttachmentByAttachmentId(attachmentId); }, kCapacity)
{
}

Attachment AttachmentHash::attachmentByAttachmentId(qint64 attachmentId)
{
    return m_hash.value(attachmentId);
}

AttachmentSet AttachmentHash::attachmentsByAttachmentIds(const QList<qint64>& attachmentIds)
{
    return m_hash.valuesByIds(attachmentIds);
}

AttachmentSet AttachmentHash::attachmentsByTextMessageId(qint64 textMessageId)
{
    const auto indexed = m_textMessageIdToAttachmentIdsMap.constFind(textMessageId);
    if (indexed != m_textMessageIdToAttachmentIdsMap.constEnd()) {
        return attachmentsByAttachmentIds(*indexed);
    }
    const AttachmentSet attachments = m_dao->selectAttachmentsByTextMessageId(textMessageId);
    // A message of more attachments than the cache holds (stored before their count was
    // bounded) is read in one statement each time: held, it would push everything else out,
    // and lose its own first, so that its next read went a row at a time.
    if (attachments.size() > kCapacity) {
        return attachments;
    }
    // An empty list too, so that a message without attachments is not asked again.
    m_textMessageIdToAttachmentIdsMap.insert(textMessageId, attachments.attachmentIds().list());
    for (const Attachment& attachment : attachments) {
        m_hash.put(attachment.attachmentId(), attachment);
    }
    return attachments;
}

qsizetype AttachmentHash::heldAttachmentCount(qint64 textMessageId) const
{
    const auto indexed = m_textMessageIdToAttachmentIdsMap.constFind(textMessageId);
    return indexed == m_textMessageIdToAttachmentIdsMap.constEnd() ? -1 : indexed->size();
}

void AttachmentHash::invalidate(const Attachment& attachment)
{
    m_hash.remove(attachment.attachmentId());
    m_textMessageIdToAttachmentIdsMap.remove(attachment.textMessageId());
}

void AttachmentHash::clear()
{
    m_hash.clear();
    m_textMessageIdToAttachmentIdsMap.clear();
}

QString AttachmentHash::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(AttachmentHash))
        .add(QStringLiteral("m_hash.size()"), QString::number(m_hash.size()))
        .add(QStringLiteral("m_textMessageIdToAttachmentIdsMap.size()"),
            QString::number(m_textMessageIdToAttachmentIdsMap.size()))
        .toString();
}

} // namespace storage_cache_impl
