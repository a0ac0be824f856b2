/*
 * Answers questions about a set of users with new sets, and strips sensitive fields from the set
 * in place. The filters and both searches fill the record list of a fresh result and leave this
 * set as it was; the two clearing methods rewrite the records themselves, so a caller who still
 * needs the full data works on a copy. The indexed search falls back to the plain one, which scans
 * every user.
 */
#include "UserSet.h"

#include "FlatSet.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"
#include "UserSearchIndex.h"

#include <algorithm>

QList<qint64> UserSet::userIds() const
{
    QList<qint64> ids;
    ids.reserve(m_records.size());
    for (const User& user : m_records) {
        ids.append(user.userId());
    }
    return ids;
}

UserSet UserSet::filteredByIsAdmin(bool isAdmin) const
{
    UserSet result;
    result.m_records = recordsWhere([isAdmin](const User& user) { return user.isAdmin() == isAdmin; });
    return result;
}

UserSet UserSet::filteredByUserIds(const QList<qint64>& userIds) const
{
    UserSet result;
    result.m_records = recordsWithKeyIn(userIds);
    return result;
}

UserSet UserSet::search(const QString& text, int maxCount) const
{
    UserSet result;
    const QString needle = text.trimmed();
    // An empty needle would be found at position 0 of every name and so match everybody; it gives
    // an empty result instead, as does a limit of zero or less.
    if (maxCount <= 0 || needle.isEmpty()) {
        return result;
    }
    struct Match {
        qsizetype position;
        // Points into this set's own records, which stay unchanged during the search, so users are
        // copied only once they are chosen.
        const User* user;
    };
    QList<Match> matches;
    for (const User& user : m_records) {
        // The display name is tried only when the user name has no match, even if it would match
        // earlier. For "an", a user name "bryan" ranks at 3 although the display name "Ann" would
        // give 0.
        qsizetype position = user.userName().indexOf(needle, 0, Qt::CaseInsensitive);
        if (position < 0) {
            position = user.displayName().indexOf(needle, 0, Qt::CaseInsensitive);
        }
        if (position >= 0) {
            matches.append({ position, &user });
        }
    }
    // Stable, so equal positions stay in id order.
    std::stable_sort(
        matches.begin(), matches.end(), [](const Match& a, const Match& b) { return a.position < b.position; });
    // The cut comes after the sort: stopping the scan at maxCount matches would keep the lowest
    // ids, not the earliest positions.
    for (qsizetype i = 0; i < matches.size() && i < maxCount; ++i) {
        result.m_records.append(*matches.at(i).user);
    }
    return result;
}

UserSet UserSet::search(const QString& text, int maxCount, const UserSearchIndex& index) const
{
    // Without a value the index has no answer for this text and the scan does the work; an empty
    // list is an answer, and gives an empty result.
    const std::optional<QList<qsizetype>> positions = index.rankedPositions(text, maxCount);
    if (!positions) {
        return search(text, maxCount);
    }
    UserSet result;
    // The positions are offsets into this set's list, so an index built before a user was added or
    // removed would pick the wrong users here.
    for (const qsizetype position : *positions) {
        result.m_records.append(m_records.at(position));
    }
    return result;
}

void UserSet::clearPasswordHashes()
{
    for (User& user : m_records) {
        if (user.isNull()) {
            user = User();
        } else if (!user.passwordHash().isEmpty()) {
            // The user is rebuilt whole, with an empty string in the place of the hash. Users
            // whose hash is already empty skip this.
            user = User(user.userId(), user.userName(), QString(), user.status(), user.isAdmin(), user.properties(),
                user.createdUtcMillis(), user.lastModifiedUtcMillis());
        }
    }
}

void UserSet::clearPersonalDetailsExcept(const QList<qint64>& userIds)
{
    // An empty list keeps nobody, so every user loses the details.
    const FlatSet<qint64> kept(userIds);
    for (User& user : m_records) {
        if (kept.contains(user.userId())) {
            continue;
        }
        if (user.isNull()) {
            user = User();
            continue;
        }
        const UserProperties details = user.properties();
        // The arguments go by position: the blanks stand for the personal texts, the date and the
        // lists, and the last three carry over the permissions and the two flags.
        const UserProperties properties(QString(), QString(), QString(), QString(), QString(), QDate(), QString(),
            QString(), QString(), QStringList(), QStringList(), QStringList(), QStringList(),
            details.personalGlobalPermissions(), details.isUserForcedToChangeItsPassword(),
            details.isUserFromDirectoryServer());
        // The password hash is carried over, so removing it as well takes a call of
        // clearPasswordHashes().
        user = User(user.userId(), user.userName(), user.passwordHash(), user.status(), user.isAdmin(), properties,
            user.createdUtcMillis(), user.lastModifiedUtcMillis());
    }
}

QString UserSet::toString() const
{
    ToStringBuilder builder(REDUV_SHORT_CLASS_NAME(UserSet));
    for (const User& user : m_records) {
        builder.add(QString(), QString::number(user.userId()));
    }
    return builder.toString();
}
