/*
 * Stores a page's id bounds and checksum as given, without checking or recomputing them.
 */
#include "EntityPage.h"

EntityPage::EntityPage(qint64 firstEntityId, qint64 lastEntityId, const QByteArray& checksum)
    : m_firstEntityId(firstEntityId)
    , m_lastEntityId(lastEntityId)
    , m_checksum(checksum)
{
}
