#pragma once

#include <QByteArray>

// One page of a room's messages or attachments: its first and last id and the SHA-1 of
// its (id, last-modified) entries.
class EntityPage {
public:
    EntityPage() = default;
    EntityPage(qint64 firstEntityId, qint64 lastEntityId, const QByteArray& checksum);

    qint64 firstEntityId() const { return m_firstEntityId; }
    qint64 lastEntityId() const { return m_lastEntityId; }
    QByteArray checksum() const { return m_checksum; }

private:
    qint64 m_firstEntityId = 0;
    qint64 m_lastEntityId = 0;
    QByteArray m_checksum;
};
