#pragma once

#include <QList>

class DiscussionChart;

namespace engine_impl {

// Appends to out, at most budget of them, the messages below the message in the chart (its
// replies, newest first, and theirs), each after every message below it; true when out then
// holds all of them. A parent link that loops back onto the way down is not followed. Nothing
// of the chart is held on return, so that the caller's deletions do not make the storage
// cache copy it.
bool appendMessagesBelow(const DiscussionChart& chart, qint64 textMessageId, qsizetype budget, QList<qint64>* out);

} // namespace engine_impl
