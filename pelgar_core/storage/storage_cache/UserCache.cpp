/*
 * Keeps every user in memory behind the UserDao interface, with a name index, a set of
 * administrators and a lazily built search index derived from the same users. The first operation
 * that needs them loads the whole table through users(); later reads use memory alone. Writes
 * reach the database first, so a write that throws there leaves memory as it was.
 */
#include "UserCache.h"

#include "StringUtil.h"
#include "UserSearchIndex.h"
#include "UserSet.h"

#include <QHash>

namespace storage_cache_impl {

struct UserCache::Users {
    // Keeps the name index in step: a renamed user loses its old name.
    void insert(const User& user)
    {
        // The old copy must be read before the set replaces it. Renaming user 7 from "ann" to
        // "bob" drops "ann" and adds "bob" for 7; otherwise both names would lead to 7.
        const User held = m_userSet.value(user.userId());
        if (!held.isNull()) {
            m_userIdByUserName.remove(held.userName());
        }
        m_userSet.insert(user);
        m_userIdByUserName.insert(user.userName(), user.userId());
        m_searchIndex.reset();
        if (user.isAdmin()) {
            // Also runs for a user who already was an administrator, so the copy held here gets
            // the new field values too.
            m_administrators.insert(user);
        } else if (!held.isNull() && held.isAdmin()) {
            m_administrators.remove(user.userId());
        }
    }

    void remove(qint64 userId)
    {
        m_searchIndex.reset();
        m_userSet.remove(userId);
        m_administrators.remove(userId);
        // Only the id is known here, so the index is scanned by value.
        m_userIdByUserName.removeIf([userId](const auto& entry) { return entry.value() == userId; });
    }

    UserSet m_userSet;
    // Asked for at every presence change of every user: kept rather than filtered out of
    // all users each time.
    UserSet m_administrators;
    // Exact, case-sensitive names, as the database compares them.
    QHash<QString, qint64> m_userIdByUserName;
    // Null after each change, until searchUsers builds it again.
    std::unique_ptr<const UserSearchIndex> m_searchIndex;
};

UserCache::UserCache(UserDao* dao)
    : m_dao(dao)
{
}

UserCache::~UserCache() = default;

UserCache::Users* UserCache::users()
{
    if (!m_usersPtr) {
        // Built aside and put in place only when complete: a failed load is retried.
        auto loaded = std::make_unique<Users>();
        for (const User& user : m_dao->selectAllUsers()) {
            loaded->insert(user);
        }
        m_usersPtr = std::move(loaded);
    }
    return m_usersPtr.get();
}

qint64 UserCache::nextUserId()
{
    return m_dao->nextUserId();
}

void UserCache::insertOrReplaceUser(const User& user)
{
    m_dao->insertOrReplaceUser(user);
    // If this call triggers the first load, the load already contains the user, and inserting it
    // again changes nothing.
    users()->insert(user);
}

void UserCache::deleteUserByUserId(qint64 userId)
{
    m_dao->deleteUserByUserId(userId);
    users()->remove(userId);
}

User UserCache::selectUserByUserId(qint64 userId)
{
    return users()->m_userSet.value(userId);
}

User UserCache::selectUserByUserName(const QString& userName)
{
    Users* held = users();
    // Ids start at 1, so -1 for an unknown name finds no user and yields the null one.
    return held->m_userSet.value(held->m_userIdByUserName.value(userName, -1));
}

UserSet UserCache::selectAllUsers()
{
    return users()->m_userSet;
}

UserSet UserCache::searchUsers(const QString& text, int maxCount)
{
    Users* held = users();
    if (!held->m_searchIndex) {
        held->m_searchIndex = std::make_unique<const UserSearchIndex>(held->m_userSet);
    }
    return held->m_userSet.search(text, maxCount, *held->m_searchIndex);
}

UserSet UserCache::selectUsersByIsAdmin(bool isAdmin)
{
    Users* held = users();
    return isAdmin ? held->m_administrators : held->m_userSet.filteredByIsAdmin(false);
}

void UserCache::clear()
{
    m_usersPtr.reset();
}

QString UserCache::toString() const
{
    return REDUV_SHORT_CLASS_NAME(UserCache) + QLatin1Char('[')
        + QString::number(m_usersPtr ? m_usersPtr->m_userSet.size() : 0) + QLatin1Char(']');
}

} // namespace storage_cache_impl
