#pragma once

#include <QList>
#include <QString>

// The ids in list order, each in the given base, joined by "," without blanks.
QString joinIdsWithCommas(const QList<qint64>& ids, int base = 10);
