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
