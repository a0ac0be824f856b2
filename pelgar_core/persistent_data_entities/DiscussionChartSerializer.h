#pragma once

#include "DiscussionChart.h"

// The byte form of a DiscussionChart: an ArgList of the room id, the top-level ids and
// its two maps, each map itself an ArgList of key and value items.
class DiscussionChartSerializer {
public:
    DiscussionChartSerializer() = delete;

    // Empty for the null chart.
    static QByteArray toByteArray(const DiscussionChart& chart);
    // The null chart for empty bytes, and (logged) for bytes it cannot read.
    static DiscussionChart fromByteArray(const QByteArray& bytes);

    static QByteArray toByteArray(const QMap<qint64, FlatSet<qint64>>& discussions);
    static QByteArray toByteArray(const QMap<qint64, qint64>& createdUtcMillisByTextMessageId);
    // On success the map is replaced by what was read; otherwise it is logged and left alone.
    static bool fromByteArray(const QByteArray& bytes, QMap<qint64, FlatSet<qint64>>* discussions);
    static bool fromByteArray(const QByteArray& bytes, QMap<qint64, qint64>* createdUtcMillisByTextMessageId);
};
