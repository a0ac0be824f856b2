/*
 * Keeps server properties by type, each read from the DAO when first asked for and held until
 * clear or the next write of any property.
 */
#include "ServerPropertyCache.h"

#include "ServerProperty.h"
#include "ServerPropertyType.h"
#include "StringUtil.h"
#include "ToStringBuilder.h"

namespace storage_cache_impl {

ServerPropertyCache::ServerPropertyCache(ServerPropertyDao* dao)
    : m_dao(dao)
{
}

ServerPropertyCache::~ServerPropertyCache() = default;

void ServerPropertyCache::insertOrReplaceServerProperty(const ServerProperty& serverProperty)
{
    m_dao->insertOrReplaceServerProperty(serverProperty);
    // Drops all types, not just the written one. Coming after the DAO write, it makes the next
    // read fetch the new row.
    m_hash.clear();
}

ServerProperty ServerPropertyCache::selectServerPropertyByType(const ServerPropertyType& type)
{
    const int key = int(type.value());
    const auto held = m_hash.constFind(key);
    if (held != m_hash.constEnd()) {
        return *held;
    }
    const ServerProperty property = m_dao->selectServerPropertyByType(type);
    // Stored with no null check, so whatever the DAO returns for a type without a row is held too.
    m_hash.insert(key, property);
    return property;
}

void ServerPropertyCache::clear()
{
    m_hash.clear();
}

QString ServerPropertyCache::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(ServerPropertyCache))
        .add(QStringLiteral("m_hash.size()"), QString::number(m_hash.size()))
        .toString();
}

} // namespace storage_cache_impl
