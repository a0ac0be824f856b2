#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <string>
#include <vector>

class UserSet;

// The two names a user search looks at, case-folded once into two contiguous texts, so that a
// search sweeps a few megabytes instead of visiting every account and building its display
// name. Valid for the set it was built from, until that set changes.
class UserSearchIndex {
public:
    explicit UserSearchIndex(const UserSet& users);

    // The positions in the set's list of what UserSet::search(text, maxCount) finds, in its
    // order; nothing when the text holds the character that separates the names here.
    std::optional<QList<qsizetype>> rankedPositions(const QString& text, int maxCount) const;

private:
    // Each name followed by a NUL; offsets[i] is where name i starts, offsets.back() the end.
    struct Names {
        std::u16string text;
        std::vector<qsizetype> offsets;
    };

    Names m_userNames;
    Names m_displayNames;
};
