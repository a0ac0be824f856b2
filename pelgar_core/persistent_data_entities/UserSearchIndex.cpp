#include "UserSearchIndex.h"

#include "UserSet.h"

#include <QChar>

#include <algorithm>
#include <cstring>

namespace {

constexpr char16_t kSeparator = u'\0';

// Folds as QString's case-insensitive search compares, one code point at a time; a code point
// whose folding would change the length stays as it is.
void appendFolded(QStringView text, std::u16string* out)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            out->push_back(unit >= u'A' && unit <= u'Z' ? char16_t(unit + (u'a' - u'A')) : unit);
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(text[i + 1].unicode())) {
            const char16_t low = text[++i].unicode();
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(unit, low));
            const bool isPair = QChar::requiresSurrogates(folded);
            out->push_back(isPair ? QChar::highSurrogate(folded) : unit);
            out->push_back(isPair ? QChar::lowSurrogate(folded) : low);
        } else {
            const char32_t folded = QChar::toCaseFolded(char32_t(unit));
            out->push_back(folded <= 0xFFFF ? char16_t(folded) : unit);
        }
    }
}

struct Hit {
    qsizetype position;
    qsizetype index;
};

} // namespace

UserSearchIndex::UserSearchIndex(const UserSet& users)
{
    const QList<User>& list = users.list();
    for (Names* names : { &m_userNames, &m_displayNames }) {
        names->offsets.reserve(size_t(list.size()) + 1);
        names->text.reserve(size_t(list.size()) * 16);
    }
    for (const User& user : list) {
        m_userNames.offsets.push_back(qsizetype(m_userNames.text.size()));
        appendFolded(user.userName(), &m_userNames.text);
        m_userNames.text.push_back(kSeparator);
        m_displayNames.offsets.push_back(qsizetype(m_displayNames.text.size()));
        appendFolded(user.displayName(), &m_displayNames.text);
        m_displayNames.text.push_back(kSeparator);
    }
    m_userNames.offsets.push_back(qsizetype(m_userNames.text.size()));
    m_displayNames.offsets.push_back(qsizetype(m_displayNames.text.size()));
}

namespace {

// Calls found(index, position) with the first match in each name of the users before
// endIndex, in index order, until it returns false.
template <typename Found>
void forEachFirstMatch(const std::u16string& text, const std::vector<qsizetype>& offsets, const std::u16string& needle,
    qsizetype endIndex, Found found)
{
    const char16_t* base = text.data();
    const qsizetype end = offsets[size_t(endIndex)];
    const size_t needleBytes = needle.size() * sizeof(char16_t);
    qsizetype from = 0;
    while (from < end) {
        const void* match = ::memmem(base + from, size_t(end - from) * sizeof(char16_t), needle.data(), needleBytes);
        if (match == nullptr) {
            return;
        }
        const ptrdiff_t byteOffset = static_cast<const char*>(match) - reinterpret_cast<const char*>(base);
        if (byteOffset % ptrdiff_t(sizeof(char16_t)) != 0) {
            // Half of one character and half of the next: not a match of characters.
            from = qsizetype(byteOffset / ptrdiff_t(sizeof(char16_t))) + 1;
            continue;
        }
        const qsizetype at = qsizetype(byteOffset / ptrdiff_t(sizeof(char16_t)));
        // The needle holds no separator, so the match lies within one name.
        const qsizetype index = qsizetype(std::upper_bound(offsets.begin(), offsets.end(), at) - offsets.begin()) - 1;
        if (!found(index, at - offsets[size_t(index)])) {
            return;
        }
        from = offsets[size_t(index) + 1];
    }
}

} // namespace

std::optional<QList<qsizetype>> UserSearchIndex::rankedPositions(const QString& text, int maxCount) const
{
    QList<qsizetype> ranked;
    std::u16string needle;
    appendFolded(QStringView(text).trimmed(), &needle);
    if (maxCount <= 0 || needle.empty()) {
        return ranked;
    }
    if (needle.find(kSeparator) != std::u16string::npos) {
        return std::nullopt;
    }
    // Ranked by position, then index: once maxCount users match at position 0, no user after
    // the last of them can take a place.
    const qsizetype count = qsizetype(m_userNames.offsets.size()) - 1;
    qsizetype endIndex = count;
    int atStart = 0;
    std::vector<Hit> hits;
    std::vector<qsizetype> namedIndexes;
    forEachFirstMatch(m_userNames.text, m_userNames.offsets, needle, count, [&](qsizetype index, qsizetype position) {
        hits.push_back({ position, index });
        namedIndexes.push_back(index);
        if (position == 0 && ++atStart == maxCount) {
            endIndex = index + 1;
            return false;
        }
        return true;
    });
    // The display name counts only for users whose user name does not match.
    auto named = namedIndexes.cbegin();
    forEachFirstMatch(
        m_displayNames.text, m_displayNames.offsets, needle, endIndex, [&](qsizetype index, qsizetype position) {
            named = std::lower_bound(named, namedIndexes.cend(), index);
            if (named == namedIndexes.cend() || *named != index) {
                hits.push_back({ position, index });
            }
            return true;
        });
    const auto kept = hits.begin() + std::min<qsizetype>(maxCount, qsizetype(hits.size()));
    std::partial_sort(hits.begin(), kept, hits.end(), [](const Hit& a, const Hit& b) {
        return a.position != b.position ? a.position < b.position : a.index < b.index;
    });
    for (auto hit = hits.begin(); hit != kept; ++hit) {
        ranked.append(hit->index);
    }
    return ranked;
}
