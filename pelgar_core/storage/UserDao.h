#pragma once

#include <QtGlobal>

class QString;
class User;
class UserSet;

// Accounts: the USER table.
class UserDao {
public:
    virtual ~UserDao() = default;

    // A new user id, never handed out before.
    virtual qint64 nextUserId() = 0;
    // Refuses a user name that another user id holds.
    virtual void insertOrReplaceUser(const User& user) = 0;
    virtual void deleteUserByUserId(qint64 userId) = 0;
    virtual User selectUserByUserId(qint64 userId) = 0;
    // Exact match: letter case and blanks count.
    virtual User selectUserByUserName(const QString& userName) = 0;
    virtual UserSet selectAllUsers() = 0;
    // UserSet::search over every user.
    virtual UserSet searchUsers(const QString& text, int maxCount) = 0;
    virtual UserSet selectUsersByIsAdmin(bool isAdmin) = 0;
};
