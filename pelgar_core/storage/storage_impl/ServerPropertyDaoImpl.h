/*
 * Declares the SQLite store of server properties, written and read by type through a borrowed
 * context that must outlive the object.
 */
#pragma once

#include "ServerPropertyDao.h"

namespace storage_impl {

class DaoContext;

class ServerPropertyDaoImpl : public ServerPropertyDao {
public:
    // Creates the SERVER_PROPERTY table when missing.
    explicit ServerPropertyDaoImpl(DaoContext* context);

    void insertOrReplaceServerProperty(const ServerProperty& serverProperty) override;
    ServerProperty selectServerPropertyByType(const ServerPropertyType& type) override;

private:
    DaoContext* m_context = nullptr;
};

} // namespace storage_impl
