/*
 * Declares the SQLite implementation of UserDao, whose methods all work on the USER table through
 * one DaoContext.
 */
#pragma once

#include "UserDao.h"

class SQLiteStatementWrapper;

namespace storage_impl {

class DaoContext;

class UserDaoImpl : public UserDao {
public:
    // Creates the USER table and its indexes when missing.
    explicit UserDaoImpl(DaoContext* context);

    qint64 nextUserId() override;
    void insertOrReplaceUser(const User& user) override;
    void deleteUserByUserId(qint64 userId) override;
    User selectUserByUserId(qint64 userId) override;
    User selectUserByUserName(const QString& userName) override;
    UserSet selectAllUsers() override;
    UserSet searchUsers(const QString& text, int maxCount) override;
    UserSet selectUsersByIsAdmin(bool isAdmin) override;

private:
    // Reads the current row of a SELECT * query, so nextRow must have returned true before the
    // call.
    static User fromRow(SQLiteStatementWrapper* row);
    static UserSet selectUserSet(SQLiteStatementWrapper* query);

    // Used by the queries after construction too, so the context has to outlive this object.
    DaoContext* m_context = nullptr;
};

} // namespace storage_impl
