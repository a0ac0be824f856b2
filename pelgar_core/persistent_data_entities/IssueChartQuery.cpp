/*
 * Decides whether one issue passes a filter, and hashes the filter so that it can key a hash. An
 * issue must pass every condition: user and room first, then assignees, then type, status and
 * priority. The hash folds the same fields into one running seed.
 */
#include "IssueChartQuery.h"

#include "TextMessageProperties.h"

#include <algorithm>

namespace {

template <typename T> bool isAllowedBy(const FlatSet<T>& set, const T& value)
{
    return set.isEmpty() || set.contains(value);
}

qint64 numberOf(qint64 id)
{
    return id;
}

// Ids take the plain overload above, an exact match that wins over this template, so only
// enumerations need a value().
template <typename E> qint64 numberOf(const E& enumeration)
{
    return qint64(enumeration.value());
}

template <typename T> size_t hashOf(const FlatSet<T>& set, size_t seed)
{
    // The size keeps the boundary between one set and the next.
    seed = qHash(set.size(), seed);
    // Each result seeds the next, so the hash depends on iteration order and equal sets must
    // iterate alike.
    for (const T& value : set) {
        seed = qHash(numberOf(value), seed);
    }
    return seed;
}

} // namespace

IssueChartQuery::IssueChartQuery(const FlatSet<qint64>& userIds, const FlatSet<qint64>& roomIds,
    const FlatSet<qint64>& issueAssignees, const FlatSet<IssueType>& issueTypes,
    const FlatSet<IssueStatus>& issueStatuses, const FlatSet<TextMessagePriority>& textMessagePriorities,
    bool includeIssuesWithoutAssignees)
    : m_userIds(userIds)
    , m_roomIds(roomIds)
    , m_issueAssignees(issueAssignees)
    , m_issueTypes(issueTypes)
    , m_issueStatuses(issueStatuses)
    , m_textMessagePriorities(textMessagePriorities)
    , m_includeIssuesWithoutAssignees(includeIssuesWithoutAssignees)
{
}

bool IssueChartQuery::accepts(qint64 userId, qint64 roomId, const TextMessageProperties& properties) const
{
    if (!isAllowedBy(m_userIds, userId) || !isAllowedBy(m_roomIds, roomId)) {
        return false;
    }
    // With the set {5} and the flag off, assignees [5, 9] pass, while [9] and an unassigned issue
    // fail. With an empty set and the flag on, only unassigned issues pass, since contains() is
    // then false for any assignee.
    if (m_includeIssuesWithoutAssignees || !m_issueAssignees.isEmpty()) {
        const QList<qint64> assignees = properties.issueAssignees();
        if (assignees.isEmpty()) {
            if (!m_includeIssuesWithoutAssignees) {
                return false;
            }
        } else if (std::none_of(assignees.cbegin(), assignees.cend(),
                       [this](qint64 assignee) { return m_issueAssignees.contains(assignee); })) {
            return false;
        }
    }
    return isAllowedBy(m_issueTypes, properties.issueType()) && isAllowedBy(m_issueStatuses, properties.issueStatus())
        && isAllowedBy(m_textMessagePriorities, properties.priority());
}

// Equal queries must hash equally, so use only fields that operator== compares.
size_t qHash(const IssueChartQuery& query, size_t seed)
{
    seed = hashOf(query.userIds(), seed);
    seed = hashOf(query.roomIds(), seed);
    seed = hashOf(query.issueAssignees(), seed);
    seed = hashOf(query.issueTypes(), seed);
    seed = hashOf(query.issueStatuses(), seed);
    seed = hashOf(query.textMessagePriorities(), seed);
    return qHash(query.includeIssuesWithoutAssignees(), seed);
}
