/*
 * Builds, copies, compares and prints the record of an attached file. A default-constructed record
 * is null, while the full constructor yields a non-null one whatever values it gets. Changing to
 * the ready state produces a new record and leaves the old one as it was.
 */
#include "Attachment.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

// Nothing is checked here. The three ids come first and share one type, so callers must keep to
// the order attachment, message, room.
Attachment::Attachment(qint64 attachmentId, qint64 textMessageId, qint64 roomId, const AttachmentState& attachmentState,
    const QString& fileName, qint64 fileSize, const QByteArray& fileChecksum, const AttachmentProperties& properties,
    qint64 createdUtcMillis, qint64 lastModifiedUtcMillis)
    : m_isNull(false)
    , m_attachmentId(attachmentId)
    , m_textMessageId(textMessageId)
    , m_roomId(roomId)
    , m_attachmentState(attachmentState)
    , m_fileName(fileName)
    , m_fileSize(fileSize)
    , m_fileChecksum(fileChecksum)
    , m_properties(properties)
    , m_createdUtcMillis(createdUtcMillis)
    , m_lastModifiedUtcMillis(lastModifiedUtcMillis)
{
}

// Works on a copy, so ids, file name, size, properties and creation time carry over; only state,
// checksum and modification time differ.
Attachment Attachment::readyWithComputedChecksum(const QByteArray& checksum, qint64 lastModifiedUtcMillis) const
{
    Attachment ready = *this;
    ready.m_attachmentState = AttachmentState::ReadyForDownloadFromServerToClient;
    ready.m_fileChecksum = checksum;
    ready.m_lastModifiedUtcMillis = lastModifiedUtcMillis;
    return ready;
}

// The null flag is not looked at: two null records have the same keys, since all their ids are 0.
bool Attachment::hasSameKeys(const Attachment& other) const
{
    return m_attachmentId == other.m_attachmentId && m_textMessageId == other.m_textMessageId
        && m_roomId == other.m_roomId;
}

QString Attachment::toString() const
{
    // The checksum is raw bytes and is turned into hexadecimal to be printable; a 20-byte digest
    // gives 40 characters, an empty one gives none.
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(Attachment))
        .add(QStringLiteral("m_isNull"), m_isNull)
        .add(QStringLiteral("m_attachmentId"), QString::number(m_attachmentId))
        .add(QStringLiteral("m_textMessageId"), QString::number(m_textMessageId))
        .add(QStringLiteral("m_roomId"), QString::number(m_roomId))
        .add(QStringLiteral("m_attachmentState.name()"), m_attachmentState.name())
        .add(QStringLiteral("m_fileName"), m_fileName)
        .add(QStringLiteral("m_fileSize"), QString::number(m_fileSize))
        .add(QStringLiteral("QString(m_fileChecksum.toHex())"), QString::fromLatin1(m_fileChecksum.toHex()))
        .add(QStringLiteral("m_properties.toString()"), m_properties.toString())
        .add(QStringLiteral("m_createdUtcMillis"), QString::number(m_createdUtcMillis))
        .add(QStringLiteral("m_lastModifiedUtcMillis"), QString::number(m_lastModifiedUtcMillis))
        .toString();
}
