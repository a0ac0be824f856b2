#pragma once

#include <QByteArray>
#include <QString>

template <typename R> class FieldTable;

// The property record of an attachment.
class AttachmentProperties {
public:
    AttachmentProperties() = default;

    bool hasThumbnail() const { return m_hasThumbnail; }
    void setHasThumbnail(bool hasThumbnail) { m_hasThumbnail = hasThumbnail; }

    // Always holds the flag, false included.
    QByteArray toByteArray() const;
    // The defaults when the bytes are no ArgMap or lack a Bool flag; nothing is logged.
    static AttachmentProperties fromByteArray(const QByteArray& bytes);

    QString toString() const;

private:
    static const FieldTable<AttachmentProperties>& fields();

    bool m_hasThumbnail = false;
};
