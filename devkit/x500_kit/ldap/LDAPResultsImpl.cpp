/*
 * Gathers the replies to one request out of the messages a client announces. Each object listens
 * to two client signals: a new message, taken only when its ID matches, and a state change, which
 * fails an object still Running once the connection is lost. A search appends entries and asks for
 * page after page under new message IDs; the other operations end with their single response.
 */
#include "LDAPResultsImpl.h"

#include "LDAPClientImpl.h"
#include "LDAPMessage.h"

namespace ldap_impl {

namespace results_impl {

// Disconnected counts as well, so a request still pending when the connection ends does not stay
// Running.
bool hasClientFailed(LdapClient* client)
{
    const int state = client->state();
    return state == LdapClient::Disconnected || state == LdapClient::BindFailed || state == LdapClient::Error;
}

} // namespace results_impl

LDAPSearchResultsImpl::LDAPSearchResultsImpl(
    LdapClient* client, qint32 messageId, const LdapSearchParameters& parameters)
    : LdapSearchResults(parameters, client)
    , m_client(client)
    , m_messageId(messageId)
{
    connect(client, &LdapClient::stateChanged, this, &LDAPSearchResultsImpl::onClientStateChanged);
    // The cast is unchecked: the client must be an LDAPClientImpl, which declares the message
    // signal.
    connect(static_cast<LDAPClientImpl*>(client), &LDAPClientImpl::newLDAPMessage, this,
        &LDAPSearchResultsImpl::onNewLDAPMessage);
}

void LDAPSearchResultsImpl::onClientStateChanged()
{
    // Only a Running search may fail here, so a finished one stays Done when the client
    // disconnects later.
    if (m_state == Running && results_impl::hasClientFailed(m_client)) {
        m_state = Failed;
        emit stateChanged();
    }
}

void LDAPSearchResultsImpl::onNewLDAPMessage(const LDAPMessage& message)
{
    if (message.messageId() != m_messageId) {
        return;
    }
    if (message.protocolOpNumber() == LDAPMessage::SearchResultEntry) {
        m_entries.append(static_cast<const LDAPMessageSearchResultEntry&>(message).entry());
    } else if (message.protocolOpNumber() == LDAPMessage::SearchResultDone && m_state != Done) {
        const auto& done = static_cast<const LDAPMessageSearchResultDone&>(message);
        // Replaced by each page, so a search can end Failed with the Success code of its last
        // page: read the state first.
        m_result = done.result();
        // A page ends the search only when the directory says it is the last one (or does not
        // page at all); a page that fails ends it with its result.
        if (parameters().pageSize() > 0 && m_result.code() == LdapResultCode::Success
            && !done.pagedResultsCookie().isEmpty()) {
            if (m_state != Running) {
                return; // a page of a search that failed already is not the whole answer either
            }
            const qint32 next
                = static_cast<LDAPClientImpl*>(m_client)->sendSearchRequest(parameters(), done.pagedResultsCookie());
            if (next >= 0) {
                // The next page answers under this new ID. With 250 entries in pages of 100, the
                // first two pages end with a cookie and lead here; the third has none and ends the
                // search.
                m_messageId = next;
                return;
            }
            // The rest cannot be asked for: what came is not the whole answer.
            m_state = Failed;
            emit stateChanged();
            return;
        }
        m_state = Done;
        emit stateChanged();
    }
}

LDAPOperationResultImpl::LDAPOperationResultImpl(LdapClient* client, qint32 messageId)
    : LdapOperationResult(client)
    , m_client(client)
    , m_messageId(messageId)
{
    connect(client, &LdapClient::stateChanged, this, &LDAPOperationResultImpl::onClientStateChanged);
    connect(static_cast<LDAPClientImpl*>(client), &LDAPClientImpl::newLDAPMessage, this,
        &LDAPOperationResultImpl::onNewLDAPMessage);
}

void LDAPOperationResultImpl::onClientStateChanged()
{
    if (m_state == Running && results_impl::hasClientFailed(m_client)) {
        m_state = Failed;
        emit stateChanged();
    }
}

void LDAPOperationResultImpl::onNewLDAPMessage(const LDAPMessage& message)
{
    if (message.messageId() != m_messageId) {
        return;
    }
    switch (message.protocolOpNumber()) {
    case LDAPMessage::ModifyResponse:
    case LDAPMessage::AddResponse:
    case LDAPMessage::DelResponse:
    case LDAPMessage::ModifyDNResponse:
    case LDAPMessage::CompareResponse:
        // Set before the signal, so that slots find it. Done means answered, not successful: a
        // compare ends here with CompareTrue or CompareFalse, a refused change with its error
        // code.
        m_result = static_cast<const LDAPMessageResultResponse&>(message).result();
        if (m_state != Done) {
            m_state = Done;
            emit stateChanged();
        }
        break;
    default:
        break;
    }
}

} // namespace ldap_impl
