#pragma once

#include "Asn1ArgList.h"
#include "Asn1Tag.h"
#include "LdapAttribute.h"
#include "LdapResult.h"
#include "LdapSearchParameters.h"
#include "LdapSearchResultEntry.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

namespace ldap_impl {

// One LDAPv3 message; requests write their protocolOp, responses are decoded from bytes. A
// null message (default, or a response whose content was malformed) has number and
// messageID -1, so it matches no request.
class LDAPMessage {
public:
    enum ProtocolOp {
        BindRequest = 0,
        BindResponse = 1,
        UnbindRequest = 2,
        SearchRequest = 3,
        SearchResultEntry = 4,
        SearchResultDone = 5,
        ModifyRequest = 6,
        ModifyResponse = 7,
        AddRequest = 8,
        AddResponse = 9,
        DelRequest = 10,
        DelResponse = 11,
        ModifyDNRequest = 12,
        ModifyDNResponse = 13,
        CompareRequest = 14,
        CompareResponse = 15,
    };

    LDAPMessage() = default;
    LDAPMessage(int protocolOpNumber, qint32 messageId)
        : m_isNull(false)
        , m_protocolOpNumber(protocolOpNumber)
        , m_messageId(messageId)
    {
    }
    virtual ~LDAPMessage() = default;

    bool isNull() const { return m_isNull; }
    int protocolOpNumber() const { return m_protocolOpNumber; }
    qint32 messageId() const { return m_messageId; }

    // The content of the LDAPMessage SEQUENCE: messageID and protocolOp; empty when null.
    virtual QByteArray toByteArray() const;
    virtual Asn1Tag protocolOpTag() const;
    virtual Asn1ArgList protocolOpArgs() const = 0;

    // The response the content holds, or nothing for content that is not a readable response.
    // Controls after the protocolOp are read past.
    static std::unique_ptr<LDAPMessage> createFromByteArray(const QByteArray& content);

protected:
    void makeNull();

private:
    bool m_isNull = true;
    int m_protocolOpNumber = -1;
    qint32 m_messageId = -1;
};

class LDAPMessageBindRequest : public LDAPMessage {
public:
    LDAPMessageBindRequest(qint32 messageId, const QString& name, const QString& password);
    Asn1ArgList protocolOpArgs() const override;

private:
    QString m_name;
    QString m_password;
};

class LDAPMessageUnbindRequest : public LDAPMessage {
public:
    explicit LDAPMessageUnbindRequest(qint32 messageId);
    Asn1Tag protocolOpTag() const override;
    Asn1ArgList protocolOpArgs() const override;
};

// With a page size in the parameters, the request carries the paged-results control with that
// size and the cookie of the page before (empty for the first page).
class LDAPMessageSearchRequest : public LDAPMessage {
public:
    LDAPMessageSearchRequest(
        qint32 messageId, const LdapSearchParameters& parameters, const QByteArray& pageCookie = QByteArray());
    QByteArray toByteArray() const override;
    Asn1ArgList protocolOpArgs() const override;

private:
    LdapSearchParameters m_parameters;
    QByteArray m_pageCookie;
};

class LDAPMessageModifyRequest : public LDAPMessage {
public:
    LDAPMessageModifyRequest(qint32 messageId, const QString& objectDn, const QList<LdapModifyOption>& options);
    Asn1ArgList protocolOpArgs() const override;

private:
    QString m_objectDn;
    QList<LdapModifyOption> m_options;
};

class LDAPMessageAddRequest : public LDAPMessage {
public:
    LDAPMessageAddRequest(qint32 messageId, const QString& entryDn, const QList<LdapAttribute>& attributes);
    Asn1ArgList protocolOpArgs() const override;

private:
    QString m_entryDn;
    QList<LdapAttribute> m_attributes;
};

class LDAPMessageDeleteRequest : public LDAPMessage {
public:
    LDAPMessageDeleteRequest(qint32 messageId, const QString& dn);
    QByteArray toByteArray() const override;
    Asn1Tag protocolOpTag() const override;
    Asn1ArgList protocolOpArgs() const override;

private:
    QString m_dn;
};

class LDAPMessageModifyDNRequest : public LDAPMessage {
public:
    LDAPMessageModifyDNRequest(
        qint32 messageId, const QString& entryDn, const QString& newRdn, bool deleteOldRdn, const QString& newSuperior);
    Asn1ArgList protocolOpArgs() const override;

private:
    QString m_entryDn;
    QString m_newRdn;
    bool m_deleteOldRdn;
    QString m_newSuperior;
};

class LDAPMessageCompareRequest : public LDAPMessage {
public:
    LDAPMessageCompareRequest(qint32 messageId, const QString& entryDn, const QString& attributeDescription,
        const QByteArray& assertionValue);
    Asn1ArgList protocolOpArgs() const override;

private:
    QString m_entryDn;
    QString m_attributeDescription;
    QByteArray m_assertionValue;
};

// Every response but the search entry: the LDAPResult of its protocolOp.
class LDAPMessageResultResponse : public LDAPMessage {
public:
    LDAPMessageResultResponse(int protocolOpNumber, qint32 messageId, const Asn1ArgList& args);
    Asn1ArgList protocolOpArgs() const override { return Asn1ArgList(); }
    const LdapResult& result() const { return m_result; }

private:
    LdapResult m_result;
};

#define PELGAR_LDAP_RESULT_RESPONSE(Name, Number)                                                                      \
    class Name : public LDAPMessageResultResponse {                                                                    \
    public:                                                                                                            \
        Name(qint32 messageId, const Asn1ArgList& args)                                                                \
            : LDAPMessageResultResponse(Number, messageId, args)                                                       \
        {                                                                                                              \
        }                                                                                                              \
    };
PELGAR_LDAP_RESULT_RESPONSE(LDAPMessageBindResponse, BindResponse)
PELGAR_LDAP_RESULT_RESPONSE(LDAPMessageModifyResponse, ModifyResponse)
PELGAR_LDAP_RESULT_RESPONSE(LDAPMessageAddResponse, AddResponse)
PELGAR_LDAP_RESULT_RESPONSE(LDAPMessageDeleteResponse, DelResponse)
PELGAR_LDAP_RESULT_RESPONSE(LDAPMessageModifyDNResponse, ModifyDNResponse)
PELGAR_LDAP_RESULT_RESPONSE(LDAPMessageCompareResponse, CompareResponse)
#undef PELGAR_LDAP_RESULT_RESPONSE

// The end of a search or of one page of it: a paged search goes on while the paged-results
// control of its last page carries a cookie that is not empty.
class LDAPMessageSearchResultDone : public LDAPMessageResultResponse {
public:
    LDAPMessageSearchResultDone(qint32 messageId, const Asn1ArgList& args, const QByteArray& controls = QByteArray());
    const QByteArray& pagedResultsCookie() const { return m_pagedResultsCookie; }

private:
    QByteArray m_pagedResultsCookie;
};

class LDAPMessageSearchResultEntry : public LDAPMessage {
public:
    LDAPMessageSearchResultEntry(qint32 messageId, const Asn1ArgList& args);
    Asn1ArgList protocolOpArgs() const override { return Asn1ArgList(); }
    const LdapSearchResultEntry& entry() const { return m_entry; }

private:
    LdapSearchResultEntry m_entry;
};

namespace LDAPUtils {
// The object identifier of the paged-results control.
inline constexpr char kPagedResultsControlOid[] = "1.2.840.113556.1.4.319";

// Null, logged, when the list does not begin with a readable LDAPResult.
LdapResult asn1ArgsToLDAPResult(const Asn1ArgList& args);
// The cookie of the paged-results control among the Controls (the value of a message's [0]
// element); empty when the control is absent or unreadable, which ends a paged search.
QByteArray pagedResultsCookie(const QByteArray& controls);
} // namespace LDAPUtils

// One framed message: the octets inside the outer SEQUENCE.
class LDAPPacket {
public:
    // Elements larger than this are refused: nothing the directory sends comes close, and the
    // receive buffer must not grow without bound.
    static constexpr qint64 kMaxElementSize = 64 * 1024 * 1024;

    LDAPPacket() = default;

    bool isNull() const { return m_isNull; }
    const QByteArray& content() const { return m_content; }

    static LDAPPacket fromMessage(const LDAPMessage& message);
    QByteArray toByteArray() const;
    // The first complete message of the buffer, removed from it; null while it is incomplete.
    // Octets before the first SEQUENCE identifier are dropped. *isMalformed is set when the
    // message there can never be read (unreadable header or too large), and the buffer is
    // then left as it was: the connection cannot go on.
    static LDAPPacket takeFromBuffer(QByteArray& buffer, bool* isMalformed = nullptr);

private:
    bool m_isNull = true;
    QByteArray m_content;
};

} // namespace ldap_impl
