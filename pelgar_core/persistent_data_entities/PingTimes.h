#pragma once

#include <QList>
#include <QMultiMap>
#include <QString>

// Round-trip time histories by user id; a user occurs once per reported session.
class PingTimes {
public:
    PingTimes() = default;

    void insert(qint64 userId, const QList<qint16>& timesInMillis) { m_map.insert(userId, timesInMillis); }

    const QMultiMap<qint64, QList<qint16>>& map() const { return m_map; }

    // One pair per stored list, named by its user id: PingTimes[5={100,120}, 5={90}, 9={30}].
    QString toString() const;

private:
    QMultiMap<qint64, QList<qint16>> m_map;
};
