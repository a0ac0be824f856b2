#pragma once

#include "UserPropertyKey.h"

#include <QByteArray>
#include <QMap>
#include <QString>

// The directory attribute that fills each profile field of a synchronised account; an empty
// name leaves the field alone.
class DirectoryFieldMapping {
public:
    // Every mappable key, unmapped.
    DirectoryFieldMapping();

    static const DirectoryFieldMapping& defaultMapping();
    static const QList<UserPropertyKey>& mappableKeys();

    // Empty for a key that is not in the map.
    QString attributeName(const UserPropertyKey& key) const;

    QByteArray toByteArray() const;
    // Every mappable key unmapped, logged, for bytes it cannot read.
    static DirectoryFieldMapping fromByteArray(const QByteArray& bytes);

    QString toString() const;

private:
    QMap<UserPropertyKey, QString> m_attributeNameByKey;
};
