#pragma once

#include "SortedRecordSet.h"
#include "User.h"

class UserSearchIndex;

// Users in ascending id order, one per id.
class UserSet : public SortedRecordSet<User, &User::userId> {
public:
    using SortedRecordSet::SortedRecordSet;

    QList<qint64> userIds() const;

    UserSet filteredByIsAdmin(bool isAdmin) const;
    // Ids in any order, repeats allowed; ids without a user are ignored.
    UserSet filteredByUserIds(const QList<qint64>& userIds) const;
    // At most maxCount users whose user name or display name contains the trimmed text,
    // case-insensitively, ordered by the match position and then by id. The result is
    // built to be sent and is not in id order.
    UserSet search(const QString& text, int maxCount) const;
    // The same through an index built from this set as it is now.
    UserSet search(const QString& text, int maxCount, const UserSearchIndex& index) const;

    void clearPasswordHashes();
    // Every user not in the list keeps only its account fields, permissions and flags.
    void clearPersonalDetailsExcept(const QList<qint64>& userIds);

    // The ids only: UserSet[3, 8, 12].
    QString toString() const;
};
