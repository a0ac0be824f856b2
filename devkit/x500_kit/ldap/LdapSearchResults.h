#pragma once

#include "LdapResult.h"
#include "LdapSearchParameters.h"
#include "LdapSearchResultEntry.h"

#include <QList>
#include <QObject>

class LdapClient;

// The outcome of one search: its entries as they arrive, Done at its final response, Failed
// when the client becomes unusable first.
class LdapSearchResults : public QObject {
    Q_OBJECT

public:
    enum State { Running = 0, Done = 1, Failed = 2 };

    LdapSearchResults(const LdapSearchParameters& parameters, QObject* parent)
        : QObject(parent)
        , m_parameters(parameters)
    {
    }

    const LdapSearchParameters& parameters() const { return m_parameters; }
    virtual LdapClient* client() = 0;
    virtual int& state() = 0;
    virtual QList<LdapSearchResultEntry>& entries() = 0;
    // The LDAPResult of the final response; null until it came. A search can be Done with a
    // code other than Success (size limit, no such object...), and then its entries are not
    // the whole answer.
    virtual const LdapResult& result() = 0;

signals:
    void stateChanged();

private:
    LdapSearchParameters m_parameters;
};
