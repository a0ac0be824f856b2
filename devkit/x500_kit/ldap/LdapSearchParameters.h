/*
 * Holds the data of one LDAP search request: where to search, how deep, the limits, the wanted
 * attributes and a filter. Each filter subclass hands its own choice number to the base class, so
 * code that has only a base pointer can read the type and cast to the matching subclass. Copies of
 * the parameters share one filter object through the shared pointer. The page size is the one
 * value with a setter; the others come in through the constructor.
 */
#pragma once

#include <QByteArray>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

// A search filter: its type is the protocol's Filter choice number.
class LdapSearchFilter {
public:
    // The gaps between the numbers are other choices of the protocol, which have no class here.
    enum Type { EqualityMatch = 3, Present = 7 };

    // Takes a plain int and does not check it against Type.
    explicit LdapSearchFilter(int type)
        : m_type(type)
    {
    }
    virtual ~LdapSearchFilter() = default;

    int type() const { return m_type; }

private:
    int m_type;
};

class LdapSearchEqualityMatchFilter : public LdapSearchFilter {
public:
    LdapSearchEqualityMatchFilter(const QString& attributeDescription, const QByteArray& assertionValue)
        : LdapSearchFilter(EqualityMatch)
        , m_attributeDescription(attributeDescription)
        , m_assertionValue(assertionValue)
    {
    }

    QString attributeDescription() const { return m_attributeDescription; }
    QByteArray assertionValue() const { return m_assertionValue; }

private:
    QString m_attributeDescription;
    QByteArray m_assertionValue;
};

class LdapSearchPresentFilter : public LdapSearchFilter {
public:
    explicit LdapSearchPresentFilter(const QString& attributeDescription)
        : LdapSearchFilter(Present)
        , m_attributeDescription(attributeDescription)
    {
    }

    QString attributeDescription() const { return m_attributeDescription; }

private:
    QString m_attributeDescription;
};

// Everything a search request carries.
class LdapSearchParameters {
public:
    // These numbers are the protocol's own, so they must not be renumbered.
    enum Scope { BaseObject = 0, SingleLevel = 1, WholeSubtree = 2 };
    enum DerefAliases { NeverDerefAliases = 0, DerefInSearching = 1, DerefFindingBaseObj = 2, DerefAlways = 3 };

    // Negative limits mean none (0).
    LdapSearchParameters(const QString& baseDn, int scope, int derefAliases, int sizeLimit, int timeLimit,
        bool typesOnly, const QSharedPointer<LdapSearchFilter>& filter, const QStringList& attributes)
        : m_baseDn(baseDn)
        , m_scope(scope)
        , m_derefAliases(derefAliases)
        , m_sizeLimit(sizeLimit < 0 ? 0 : sizeLimit)
        , m_timeLimit(timeLimit < 0 ? 0 : timeLimit)
        , m_typesOnly(typesOnly)
        , m_filter(filter)
        , m_attributes(attributes)
    {
    }

    QString baseDn() const { return m_baseDn; }
    int scope() const { return m_scope; }
    int derefAliases() const { return m_derefAliases; }
    int sizeLimit() const { return m_sizeLimit; }
    int timeLimit() const { return m_timeLimit; }
    bool typesOnly() const { return m_typesOnly; }
    // Null when the constructor was given a null pointer, as nothing there checks it.
    QSharedPointer<LdapSearchFilter> filter() const { return m_filter; }
    QStringList attributes() const { return m_attributes; }
    // Entries asked for per page with the paged-results control (RFC 2696, not critical); 0 asks
    // for the whole answer at once. A directory that does not know the control answers at once.
    int pageSize() const { return m_pageSize; }
    // A negative size turns into 0, so -5 switches paging off just as 0 does.
    void setPageSize(int pageSize) { m_pageSize = pageSize < 0 ? 0 : pageSize; }

private:
    QString m_baseDn;
    int m_scope;
    int m_derefAliases;
    int m_sizeLimit;
    int m_timeLimit;
    bool m_typesOnly;
    QSharedPointer<LdapSearchFilter> m_filter;
    QStringList m_attributes;
    // Not a constructor argument: paging stays off until setPageSize is called.
    int m_pageSize = 0;
};
