/*
 * Walks a discussion tree depth first with an explicit stack instead of recursion, so a deep reply
 * chain does not use up the call stack. When the budget runs out, what is in out can still be
 * deleted in order, replies before their parents.
 */
#include "DiscussionCascade.h"

#include "DiscussionChart.h"

#include <QSet>

namespace engine_impl {

bool appendMessagesBelow(const DiscussionChart& chart, qint64 textMessageId, qsizetype budget, QList<qint64>* out)
{
    struct Level {
        qint64 textMessageId = 0;
        FlatSet<qint64> replies;
        // Replies taken so far, from the newest.
        qsizetype taken = 0;
    };
    QList<Level> way { Level { textMessageId, chart.discussionTextMessageIds(textMessageId), 0 } };
    QSet<qint64> onTheWay { textMessageId };
    qsizetype appended = 0;
    while (!way.isEmpty()) {
        Level& level = way.last();
        if (level.taken == level.replies.size()) {
            // Copied because removeLast destroys the level.
            const qint64 emptied = level.textMessageId;
            way.removeLast();
            onTheWay.remove(emptied);
            // The starting message itself is left to the caller.
            if (way.isEmpty()) {
                break;
            }
            if (appended == budget) {
                return false;
            }
            out->append(emptied);
            ++appended;
            continue;
        }
        if (appended == budget) {
            return false;
        }
        const qint64 reply = level.replies.list().at(level.replies.size() - 1 - level.taken);
        ++level.taken;
        if (onTheWay.contains(reply)) {
            continue;
        }
        if (chart.hasDiscussion(reply)) {
            onTheWay.insert(reply);
            // The append may move the levels in memory, so level must not be used after it.
            way.append(Level { reply, chart.discussionTextMessageIds(reply), 0 });
            continue;
        }
        out->append(reply);
        ++appended;
    }
    return true;
}

} // namespace engine_impl
