#pragma once

#include "UserDao.h"

#include <memory>

namespace storage_cache_impl {

// Every user in memory from the first operation on: reads cost no SQL, writes go to the
// database first and then to memory.
class UserCache : public UserDao {
public:
    explicit UserCache(UserDao* dao);
    ~UserCache() override;

    qint64 nextUserId() override;
    void insertOrReplaceUser(const User& user) override;
    void deleteUserByUserId(qint64 userId) override;
    User selectUserByUserId(qint64 userId) override;
    User selectUserByUserName(const QString& userName) override;
    UserSet selectAllUsers() override;
    // Through a search index of the names, built at the first search after a change.
    UserSet searchUsers(const QString& text, int maxCount) override;
    UserSet selectUsersByIsAdmin(bool isAdmin) override;

    void clear();
    QString toString() const;

private:
    struct Users;

    Users* users();

    UserDao* m_dao = nullptr;
    std::unique_ptr<Users> m_usersPtr;
};

} // namespace storage_cache_impl
