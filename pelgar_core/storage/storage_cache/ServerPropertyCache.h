#pragma once

#include "ServerPropertyDao.h"

#include <QHash>

class ServerProperty;

namespace storage_cache_impl {

// Server properties read so far (a type without a row as the null property), until the next
// property write empties the whole memo.
class ServerPropertyCache : public ServerPropertyDao {
public:
    explicit ServerPropertyCache(ServerPropertyDao* dao);
    ~ServerPropertyCache() override;

    void insertOrReplaceServerProperty(const ServerProperty& serverProperty) override;
    ServerProperty selectServerPropertyByType(const ServerPropertyType& type) override;

    void clear();
    QString toString() const;

private:
    ServerPropertyDao* m_dao = nullptr;
    // Keyed by the type's number.
    QHash<int, ServerProperty> m_hash;
};

} // namespace storage_cache_impl
