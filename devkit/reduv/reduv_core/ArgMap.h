#pragma once

#include "ArgList.h"

#include <QMap>

// A map from a signed 16-bit key to one typed value; its byte form is an ArgList of
// (Int16 key, ByteArray one-item list) pairs in ascending key order.
class ArgMap {
public:
    ArgMap() = default;

    void setBool(qint16 key, bool value);
    void setInt8(qint16 key, qint8 value);
    void setInt32(qint16 key, qint32 value);
    void setInt64(qint16 key, qint64 value);
    void setInt64List(qint16 key, const QList<qint64>& value);
    void setByteArray(qint16 key, const QByteArray& value);
    void setString(qint16 key, const QString& value);
    void setStringList(qint16 key, const QStringList& value);

    bool tryGetBool(qint16 key, bool* value) const;
    bool tryGetInt8(qint16 key, qint8* value) const;
    bool tryGetInt32(qint16 key, qint32* value) const;
    bool tryGetInt64(qint16 key, qint64* value) const;
    bool tryGetInt64List(qint16 key, QList<qint64>* value) const;
    bool tryGetByteArray(qint16 key, QByteArray* value) const;
    bool tryGetString(qint16 key, QString* value) const;
    bool tryGetStringList(qint16 key, QStringList* value) const;

    bool getBool(qint16 key, bool defaultValue) const;
    qint8 getInt8(qint16 key, qint8 defaultValue) const;
    qint32 getInt32(qint16 key, qint32 defaultValue) const;
    qint64 getInt64(qint16 key, qint64 defaultValue) const;
    QList<qint64> getInt64List(qint16 key, const QList<qint64>& defaultValue) const;
    QByteArray getByteArray(qint16 key, const QByteArray& defaultValue) const;
    QString getString(qint16 key, const QString& defaultValue) const;
    QStringList getStringList(qint16 key, const QStringList& defaultValue) const;

    QByteArray toByteArray() const;
    // Replaces the whole content on success; leaves the map alone on failure.
    static bool fromByteArray(const QByteArray& bytes, ArgMap* map);

    bool isEmpty() const { return m_map.isEmpty(); }
    qsizetype size() const { return m_map.size(); }
    bool contains(qint16 key) const { return m_map.contains(key); }

private:
    template <typename T, typename Getter> bool tryGet(qint16 key, Getter getter, T* value) const;

    QMap<qint16, ArgList> m_map;
};
