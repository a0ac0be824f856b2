/*
 * Turns ids and id pairs into text, with empty input giving an empty string. The ids 10 and 255 in
 * base 16 give "a,ff"; the pairs 1 to 5 and 2 to 7 give "1:5, 2:7".
 */
#include "JoinIdsWithCommas.h"

QString joinIdsWithCommas(const QList<qint64>& ids, int base)
{
    QString text;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (i > 0) {
            text += QLatin1Char(',');
        }
        text += QString::number(ids.at(i), base);
    }
    return text;
}

QString joinIdPairs(const QMap<qint64, qint64>& pairs)
{
    QString text;
    for (auto it = pairs.constBegin(); it != pairs.constEnd(); ++it) {
        if (it != pairs.constBegin()) {
            text += QLatin1String(", ");
        }
        text += QString::number(it.key()) + QLatin1Char(':') + QString::number(it.value());
    }
    return text;
}
