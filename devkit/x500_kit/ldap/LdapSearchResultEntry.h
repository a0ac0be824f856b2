/*
 * Carries one search entry, its name and its attributes, with a null flag that only the
 * two-argument constructor clears, so a default-built entry is told apart from a decoded one that
 * has no attributes.
 */
#pragma once

#include "LdapAttribute.h"

#include <QList>
#include <QString>

// One entry of a search; null when it could not be decoded.
class LdapSearchResultEntry {
public:
    LdapSearchResultEntry() = default;
    LdapSearchResultEntry(const QString& objectName, const QList<LdapAttribute>& attributes)
        : m_isNull(false)
        , m_objectName(objectName)
        , m_attributes(attributes)
    {
    }

    bool isNull() const { return m_isNull; }
    QString objectName() const { return m_objectName; }
    const QList<LdapAttribute>& attributes() const { return m_attributes; }

private:
    bool m_isNull = true;
    QString m_objectName;
    QList<LdapAttribute> m_attributes;
};
