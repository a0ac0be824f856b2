/*
 * Keeps at most one blob per server property type, with the type as the primary key, so storing a
 * property again overwrites the earlier one.
 */
#include "ServerPropertyDaoImpl.h"

#include "DaoContext.h"
#include "SQLiteStatementWrapper.h"
#include "ServerProperty.h"

namespace storage_impl {

namespace server_property_dao_sql {
constexpr char kCreateTable[] = "CREATE TABLE IF NOT EXISTS SERVER_PROPERTY (TYPE INTEGER PRIMARY KEY, DATA BLOB)";
constexpr char kInsertOrReplace[] = "INSERT OR REPLACE INTO SERVER_PROPERTY (TYPE, DATA) VALUES (?, ?)";
constexpr char kSelectByType[] = "SELECT * FROM SERVER_PROPERTY WHERE TYPE = ?";
} // namespace server_property_dao_sql

ServerPropertyDaoImpl::ServerPropertyDaoImpl(DaoContext* context)
    : m_context(context)
{
    m_context->execute(QString::fromLatin1(server_property_dao_sql::kCreateTable));
}

void ServerPropertyDaoImpl::insertOrReplaceServerProperty(const ServerProperty& serverProperty)
{
    SQLiteStatementWrapper insert(m_context->prepare(server_property_dao_sql::kInsertOrReplace));
    insert.bindInt(int(serverProperty.type().value()));
    insert.bindBlob(serverProperty.data());
    insert.exec();
}

ServerProperty ServerPropertyDaoImpl::selectServerPropertyByType(const ServerPropertyType& type)
{
    SQLiteStatementWrapper query(m_context->prepare(server_property_dao_sql::kSelectByType));
    query.bindInt(int(type.value()));
    // A type that was never stored gives a default-constructed property, not an error.
    if (!query.nextRow()) {
        return ServerProperty();
    }
    // The type is read back from the row, which also moves the reader on to the DATA column. It is
    // needed before the blob, because fromTypeAndData takes the type along with the bytes.
    const ServerPropertyType storedType = ServerPropertyType::fromInt(query.nextInt());
    return ServerProperty::fromTypeAndData(storedType, query.nextBlob());
}

} // namespace storage_impl
