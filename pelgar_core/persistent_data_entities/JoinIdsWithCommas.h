#pragma once

#include <QList>
#include <QMap>
#include <QString>

// The ids in list order, each in the given base, joined by "," without blanks.
QString joinIdsWithCommas(const QList<qint64>& ids, int base = 10);

// Each entry as id + ":" + value, in ascending id, joined by ", ".
QString joinIdPairs(const QMap<qint64, qint64>& pairs);
