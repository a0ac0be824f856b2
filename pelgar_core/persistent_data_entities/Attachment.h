#pragma once

#include "AttachmentProperties.h"
#include "AttachmentState.h"

#include <QByteArray>
#include <QString>

// One file attached to a text message; the file's bytes live in the attachment file store.
class Attachment {
public:
    Attachment() = default;
    Attachment(qint64 attachmentId, qint64 textMessageId, qint64 roomId, const AttachmentState& attachmentState,
        const QString& fileName, qint64 fileSize, const QByteArray& fileChecksum,
        const AttachmentProperties& properties, qint64 createdUtcMillis, qint64 lastModifiedUtcMillis);

    bool isNull() const { return m_isNull; }
    qint64 attachmentId() const { return m_attachmentId; }
    qint64 textMessageId() const { return m_textMessageId; }
    qint64 roomId() const { return m_roomId; }
    AttachmentState attachmentState() const { return m_attachmentState; }
    QString fileName() const { return m_fileName; }
    qint64 fileSize() const { return m_fileSize; }
    // The SHA-1 digest (20 raw bytes) that the uploading client declared.
    QByteArray fileChecksum() const { return m_fileChecksum; }
    const AttachmentProperties& properties() const { return m_properties; }
    AttachmentProperties& properties() { return m_properties; }
    qint64 createdUtcMillis() const { return m_createdUtcMillis; }
    qint64 lastModifiedUtcMillis() const { return m_lastModifiedUtcMillis; }

    void setLastModifiedUtcMillis(qint64 lastModifiedUtcMillis) { m_lastModifiedUtcMillis = lastModifiedUtcMillis; }
    // Ready for download, with the checksum the server computed as its own: for an upload that
    // declared none.
    Attachment readyWithComputedChecksum(const QByteArray& checksum, qint64 lastModifiedUtcMillis) const;

    // Same attachment, message and room ids; nothing else is compared.
    bool hasSameKeys(const Attachment& other) const;

    // The checksum in lower-case hexadecimal.
    QString toString() const;

private:
    bool m_isNull = true;
    qint64 m_attachmentId = 0;
    qint64 m_textMessageId = 0;
    qint64 m_roomId = 0;
    // A new record is uploading, which is not the fallback of an unknown stored number.
    AttachmentState m_attachmentState = AttachmentState::UploadFromClientToServerInProgress;
    QString m_fileName;
    qint64 m_fileSize = 0;
    QByteArray m_fileChecksum;
    AttachmentProperties m_properties;
    qint64 m_createdUtcMillis = 0;
    qint64 m_lastModifiedUtcMillis = 0;
};
