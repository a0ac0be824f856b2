/*
 * Declares the objects that hold the state and the answer of one pending request. Private methods
 * connected to the client's signals fill them in, and callers read them through accessors that
 * give references to the live state, entries and result.
 */
#pragma once

#include "LdapOperationResult.h"
#include "LdapSearchResults.h"

namespace ldap_impl {

class LDAPMessage;

class LDAPSearchResultsImpl : public LdapSearchResults {
    Q_OBJECT

public:
    LDAPSearchResultsImpl(LdapClient* client, qint32 messageId, const LdapSearchParameters& parameters);

    LdapClient* client() override { return m_client; }
    int& state() override { return m_state; }
    QList<LdapSearchResultEntry>& entries() override { return m_entries; }
    const LdapResult& result() override { return m_result; }

private:
    void onClientStateChanged();
    void onNewLDAPMessage(const ldap_impl::LDAPMessage& message);

    LdapClient* const m_client;
    int m_state = Running;
    // That of the page asked for last.
    qint32 m_messageId;
    // Grows across the pages and is kept when the search fails, so it may be a partial answer.
    QList<LdapSearchResultEntry> m_entries;
    LdapResult m_result;
};

class LDAPOperationResultImpl : public LdapOperationResult {
    Q_OBJECT

public:
    LDAPOperationResultImpl(LdapClient* client, qint32 messageId);

    LdapClient* client() override { return m_client; }
    int& state() override { return m_state; }
    LdapResult& result() override { return m_result; }

private:
    void onClientStateChanged();
    void onNewLDAPMessage(const ldap_impl::LDAPMessage& message);

    LdapClient* const m_client;
    int m_state = Running;
    // Constant, unlike that of a search: one request gets one response.
    const qint32 m_messageId;
    LdapResult m_result;
};

} // namespace ldap_impl
