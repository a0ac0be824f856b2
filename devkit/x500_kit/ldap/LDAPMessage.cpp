/*
 * Encodes LDAP requests to BER and decodes responses from it. A request supplies an operation tag
 * and a list of arguments; the base toByteArray puts the message number before them, and
 * LDAPPacket wraps the result in the outer SEQUENCE. On the way back, takeFromBuffer cuts one
 * message from the received bytes and createFromByteArray picks a class by the operation number.
 * The response constructors turn a message null when its fields do not have the expected form.
 */
#include "LDAPMessage.h"

#include "Asn1Length.h"

#include <QDebug>

namespace ldap_impl {

namespace message_encoding {

// Gives the inside of an attribute, its description and then the SET of values. Add and modify
// share it, and they wrap it in a SEQUENCE themselves.
Asn1ArgList attributeArgs(const LdapAttribute& attribute)
{
    Asn1ArgList values;
    for (const QByteArray& value : attribute.values()) {
        values.appendOctetString(value);
    }
    Asn1ArgList args;
    args.appendOctetString(attribute.description());
    args.appendSet(values);
    return args;
}

// header + body of one element, the body being a list's data or raw octets.
QByteArray element(const Asn1Tag& tag, const QByteArray& body)
{
    return tag.toByteArray() + Asn1Length(static_cast<quint32>(body.size())).toByteArray() + body;
}

} // namespace message_encoding

void LDAPMessage::makeNull()
{
    // Response constructors call this when parsing fails. The number -1 matches no operation and
    // no request, so the message cannot pass for a valid answer.
    m_isNull = true;
    m_protocolOpNumber = -1;
    m_messageId = -1;
}

QByteArray LDAPMessage::toByteArray() const
{
    if (m_isNull) {
        return QByteArray();
    }
    Asn1ArgList id;
    id.appendInteger(m_messageId);
    // The two parts stand side by side without a wrapper; LDAPPacket::toByteArray adds the
    // SEQUENCE around them.
    return id.toByteArray() + message_encoding::element(protocolOpTag(), protocolOpArgs().toByteArray());
}

Asn1Tag LDAPMessage::protocolOpTag() const
{
    // Constructed suits operations whose body is a list of elements. Unbind and delete override
    // this because their bodies are not.
    return Asn1Tag(Asn1Tag::Application, Asn1Tag::Constructed, m_protocolOpNumber);
}

LDAPMessageBindRequest::LDAPMessageBindRequest(qint32 messageId, const QString& name, const QString& password)
    : LDAPMessage(BindRequest, messageId)
    , m_name(name)
    , m_password(password)
{
}

Asn1ArgList LDAPMessageBindRequest::protocolOpArgs() const
{
    Asn1ArgList args;
    // The LDAP protocol version.
    args.appendInteger(3);
    args.appendOctetString(m_name);
    // Number 0 selects simple authentication, where the password itself is the value.
    args.appendContextSpecific(0, m_password);
    return args;
}

LDAPMessageUnbindRequest::LDAPMessageUnbindRequest(qint32 messageId)
    : LDAPMessage(UnbindRequest, messageId)
{
}

Asn1Tag LDAPMessageUnbindRequest::protocolOpTag() const
{
    // LDAP defines unbind as a NULL under an application tag, hence primitive with no content:
    // 0x42 0x00.
    return Asn1Tag(Asn1Tag::Application, Asn1Tag::Primitive, UnbindRequest);
}

Asn1ArgList LDAPMessageUnbindRequest::protocolOpArgs() const
{
    return Asn1ArgList();
}

LDAPMessageSearchRequest::LDAPMessageSearchRequest(
    qint32 messageId, const LdapSearchParameters& parameters, const QByteArray& pageCookie)
    : LDAPMessage(SearchRequest, messageId)
    , m_parameters(parameters)
    , m_pageCookie(pageCookie)
{
}

QByteArray LDAPMessageSearchRequest::toByteArray() const
{
    // The controls follow the operation as a further element of the message, not as part of it, so
    // they are added to the finished bytes. A page size of 0 or less sends the search without
    // them.
    const QByteArray message = LDAPMessage::toByteArray();
    if (message.isEmpty() || m_parameters.pageSize() <= 0) {
        return message;
    }
    // controls [0] { Control { controlType, controlValue } }: criticality is left at its
    // default, false, so a directory without paging answers the search whole.
    Asn1ArgList pagedValue;
    pagedValue.appendInteger(m_parameters.pageSize());
    // Empty for the first page; for a later page it is the cookie the server returned with the
    // page before.
    pagedValue.appendOctetString(m_pageCookie);
    Asn1ArgList controlValue;
    controlValue.appendSequence(pagedValue);
    Asn1ArgList control;
    control.appendOctetString(QByteArray(LDAPUtils::kPagedResultsControlOid));
    // LDAP treats a control's value as opaque octets, so the encoded SEQUENCE is put inside an
    // OCTET STRING rather than nested directly. pagedResultsCookie undoes the same two layers.
    control.appendOctetString(controlValue.toByteArray());
    Asn1ArgList controls;
    controls.appendSequence(control);
    Asn1ArgList element;
    element.appendContextSpecific(0, controls);
    return message + element.toByteArray();
}

Asn1ArgList LDAPMessageSearchRequest::protocolOpArgs() const
{
    Asn1ArgList args;
    const QSharedPointer<LdapSearchFilter> filter = m_parameters.filter();
    if (filter.isNull()) {
        return args;
    }
    // The fields carry no names on the wire and are known by position, so this order must not
    // change.
    args.appendOctetString(m_parameters.baseDn());
    args.appendEnumerated(m_parameters.scope());
    args.appendEnumerated(m_parameters.derefAliases());
    args.appendInteger(m_parameters.sizeLimit());
    args.appendInteger(m_parameters.timeLimit());
    args.appendBoolean(m_parameters.typesOnly());
    if (filter->type() == LdapSearchFilter::EqualityMatch) {
        const auto* equality = static_cast<const LdapSearchEqualityMatchFilter*>(filter.get());
        Asn1ArgList assertion;
        assertion.appendOctetString(equality->attributeDescription());
        assertion.appendOctetString(equality->assertionValue());
        // The filter type doubles as the context-specific number, so the enum has to keep LDAP's
        // numbering, 3 for equality and 7 for presence. Equality holds two strings and is
        // constructed.
        args.appendContextSpecific(LdapSearchFilter::EqualityMatch, assertion);
    } else if (filter->type() == LdapSearchFilter::Present) {
        const auto* present = static_cast<const LdapSearchPresentFilter*>(filter.get());
        // Presence holds the bare description and is primitive: objectClass becomes 0x87 0x0B and
        // its 11 octets.
        args.appendContextSpecific(LdapSearchFilter::Present, present->attributeDescription());
    }
    Asn1ArgList attributes;
    for (const QString& attribute : m_parameters.attributes()) {
        attributes.appendOctetString(attribute);
    }
    // Written even when empty, as LDAP expects the list; an empty one asks for all user
    // attributes.
    args.appendSequence(attributes);
    return args;
}

LDAPMessageModifyRequest::LDAPMessageModifyRequest(
    qint32 messageId, const QString& objectDn, const QList<LdapModifyOption>& options)
    : LDAPMessage(ModifyRequest, messageId)
    , m_objectDn(objectDn)
    , m_options(options)
{
}

Asn1ArgList LDAPMessageModifyRequest::protocolOpArgs() const
{
    Asn1ArgList changes;
    // The options keep their order, which matters because LDAP applies the changes of one request
    // in sequence.
    for (const LdapModifyOption& option : m_options) {
        Asn1ArgList change;
        change.appendEnumerated(option.operation());
        change.appendSequence(message_encoding::attributeArgs(option.attribute()));
        changes.appendSequence(change);
    }
    Asn1ArgList args;
    args.appendOctetString(m_objectDn);
    args.appendSequence(changes);
    return args;
}

LDAPMessageAddRequest::LDAPMessageAddRequest(
    qint32 messageId, const QString& entryDn, const QList<LdapAttribute>& attributes)
    : LDAPMessage(AddRequest, messageId)
    , m_entryDn(entryDn)
    , m_attributes(attributes)
{
}

Asn1ArgList LDAPMessageAddRequest::protocolOpArgs() const
{
    Asn1ArgList attributes;
    for (const LdapAttribute& attribute : m_attributes) {
        // Each attribute gets its own SEQUENCE inside the outer one, so the server can tell where
        // its values end.
        attributes.appendSequence(message_encoding::attributeArgs(attribute));
    }
    Asn1ArgList args;
    args.appendOctetString(m_entryDn);
    args.appendSequence(attributes);
    return args;
}

LDAPMessageDeleteRequest::LDAPMessageDeleteRequest(qint32 messageId, const QString& dn)
    : LDAPMessage(DelRequest, messageId)
    , m_dn(dn)
{
}

// Replaces the base version because the body of a delete is the DN's raw octets, not a list of
// elements with headers of their own. For the DN dc=a the operation is 0x4A 0x04 and then the four
// characters.
QByteArray LDAPMessageDeleteRequest::toByteArray() const
{
    if (isNull()) {
        return QByteArray();
    }
    Asn1ArgList id;
    id.appendInteger(messageId());
    return id.toByteArray() + message_encoding::element(protocolOpTag(), m_dn.toUtf8());
}

Asn1Tag LDAPMessageDeleteRequest::protocolOpTag() const
{
    // Primitive, since the content is a plain string.
    return Asn1Tag(Asn1Tag::Application, Asn1Tag::Primitive, DelRequest);
}

Asn1ArgList LDAPMessageDeleteRequest::protocolOpArgs() const
{
    // The DN is written by toByteArray above, so there are no arguments to list.
    return Asn1ArgList();
}

LDAPMessageModifyDNRequest::LDAPMessageModifyDNRequest(
    qint32 messageId, const QString& entryDn, const QString& newRdn, bool deleteOldRdn, const QString& newSuperior)
    : LDAPMessage(ModifyDNRequest, messageId)
    , m_entryDn(entryDn)
    , m_newRdn(newRdn)
    , m_deleteOldRdn(deleteOldRdn)
    , m_newSuperior(newSuperior)
{
}

Asn1ArgList LDAPMessageModifyDNRequest::protocolOpArgs() const
{
    Asn1ArgList args;
    args.appendOctetString(m_entryDn);
    args.appendOctetString(m_newRdn);
    args.appendBoolean(m_deleteOldRdn);
    // The new parent is optional and marked by number 0. An empty string leaves it out, and the
    // entry then keeps its present parent.
    if (!m_newSuperior.isEmpty()) {
        args.appendContextSpecific(0, m_newSuperior);
    }
    return args;
}

LDAPMessageCompareRequest::LDAPMessageCompareRequest(
    qint32 messageId, const QString& entryDn, const QString& attributeDescription, const QByteArray& assertionValue)
    : LDAPMessage(CompareRequest, messageId)
    , m_entryDn(entryDn)
    , m_attributeDescription(attributeDescription)
    , m_assertionValue(assertionValue)
{
}

Asn1ArgList LDAPMessageCompareRequest::protocolOpArgs() const
{
    // The description and the value form a SEQUENCE of their own after the DN.
    Asn1ArgList assertion;
    assertion.appendOctetString(m_attributeDescription);
    assertion.appendOctetString(m_assertionValue);
    Asn1ArgList args;
    args.appendOctetString(m_entryDn);
    args.appendSequence(assertion);
    return args;
}

// Reads the three fields that LDAP results begin with: code, matched DN and diagnostic text.
// Elements after them, such as a referral, are not looked at. A code that LdapResultCode does not
// accept fails just like a missing field.
LdapResult LDAPUtils::asn1ArgsToLDAPResult(const Asn1ArgList& args)
{
    qint32 number = 0;
    QString matchedDn;
    QString diagnosticMessage;
    LdapResultCode code;
    if (!args.readEnumerated(0, &number) || !args.readOctetString(1, &matchedDn)
        || !args.readOctetString(2, &diagnosticMessage) || !LdapResultCode::fromInt(number, &code)) {
        qCritical() << "Wrong args.";
        return LdapResult();
    }
    return LdapResult(code, matchedDn, diagnosticMessage);
}

LDAPMessageResultResponse::LDAPMessageResultResponse(int protocolOpNumber, qint32 messageId, const Asn1ArgList& args)
    : LDAPMessage(protocolOpNumber, messageId)
    , m_result(LDAPUtils::asn1ArgsToLDAPResult(args))
{
    // Drops the operation and message numbers given above, so a response with an unreadable result
    // is not taken for the answer to a request.
    if (m_result.isNull()) {
        makeNull();
    }
}

// Takes the content of the controls element, without its header, and returns the server's paging
// cookie. The result is empty when there is no paging control, when it cannot be read, and also
// when the server sends an empty cookie, which marks the last page.
QByteArray LDAPUtils::pagedResultsCookie(const QByteArray& controls)
{
    Asn1ArgList list;
    if (!Asn1ArgList::fromByteArray(controls, &list)) {
        return QByteArray();
    }
    for (qint64 i = 0; i < list.count(); ++i) {
        Asn1ArgList control;
        QByteArray type;
        // Controls of other types, and elements that are not a control, are passed over; the first
        // paging control decides the result.
        if (!list.readSequence(i, &control) || !control.readOctetString(0, &type) || type != kPagedResultsControlOid) {
            continue;
        }
        // The value is the last element (a criticality may stand before it): the OCTET STRING
        // of a SEQUENCE { size INTEGER, cookie OCTET STRING }.
        QByteArray valueBytes;
        Asn1ArgList valueList;
        Asn1ArgList value;
        qint32 size = 0;
        QByteArray cookie;
        // With fewer than two elements the last one would be the type itself, also an OCTET
        // STRING, and would be mistaken for the value. The size is read to check the form and is
        // then not used.
        if (control.count() < 2 || !control.readOctetString(control.count() - 1, &valueBytes)
            || !Asn1ArgList::fromByteArray(valueBytes, &valueList) || !valueList.readSequence(0, &value)
            || !value.readInteger(0, &size) || !value.readOctetString(1, &cookie)) {
            return QByteArray();
        }
        return cookie;
    }
    return QByteArray();
}

LDAPMessageSearchResultDone::LDAPMessageSearchResultDone(
    qint32 messageId, const Asn1ArgList& args, const QByteArray& controls)
    : LDAPMessageResultResponse(SearchResultDone, messageId, args)
    , m_pagedResultsCookie(controls.isEmpty() ? QByteArray() : LDAPUtils::pagedResultsCookie(controls))
{
}

// Expects the entry's DN and a SEQUENCE of attributes, each holding a description and a SET of
// values. It is all or nothing: one field of the wrong form makes the whole message null, and
// m_entry is not filled from the part already read.
LDAPMessageSearchResultEntry::LDAPMessageSearchResultEntry(qint32 messageId, const Asn1ArgList& args)
    : LDAPMessage(SearchResultEntry, messageId)
{
    QString objectName;
    Asn1ArgList attributeList;
    if (!args.readOctetString(0, &objectName) || !args.readSequence(1, &attributeList)) {
        makeNull();
        return;
    }
    QList<LdapAttribute> attributes;
    attributes.reserve(attributeList.count());
    for (qint64 i = 0; i < attributeList.count(); ++i) {
        Asn1ArgList attribute;
        QString description;
        Asn1ArgList valueList;
        if (!attributeList.readSequence(i, &attribute) || !attribute.readOctetString(0, &description)
            || !attribute.readSet(1, &valueList)) {
            makeNull();
            return;
        }
        QList<QByteArray> values;
        values.reserve(valueList.count());
        // Values are kept as raw octets because they may be binary, while the description is text.
        // An empty SET is accepted and gives an attribute without values, as a search for types
        // only returns.
        for (qint64 v = 0; v < valueList.count(); ++v) {
            QByteArray value;
            if (!valueList.readOctetString(v, &value)) {
                makeNull();
                return;
            }
            values.append(value);
        }
        attributes.append(LdapAttribute(description, values));
    }
    m_entry = LdapSearchResultEntry(objectName, attributes);
}

// Takes the content of the outer SEQUENCE: the message number, the operation and, at times,
// controls. Returns nullptr when these cannot be read or the operation has no class here; a
// message whose inner fields are wrong is still returned, but null.
std::unique_ptr<LDAPMessage> LDAPMessage::createFromByteArray(const QByteArray& content)
{
    Asn1ArgList elements;
    qint32 messageId = 0;
    QByteArray protocolOp;
    // The operation is fetched with its header, because its tag is what tells the kinds of message
    // apart.
    if (!Asn1ArgList::fromByteArray(content, &elements) || !elements.readInteger(0, &messageId)
        || !elements.element(1, true, &protocolOp)) {
        return nullptr;
    }
    QByteArrayView view(protocolOp);
    const Asn1Tag tag = Asn1Tag::takeFromByteArray(view);
    // Read to step over it: the view is then left at the operation's content, which is split into
    // arguments below.
    const Asn1Length length = Asn1Length::takeFromByteArray(view);
    Asn1ArgList args;
    if (tag.isNull() || length.isNull() || !Asn1ArgList::fromByteArray(view.toByteArray(), &args)) {
        return nullptr;
    }
    if (tag.tagClass() == Asn1Tag::Application) {
        switch (tag.number()) {
        case BindResponse:
            return std::make_unique<LDAPMessageBindResponse>(messageId, args);
        case SearchResultEntry:
            return std::make_unique<LDAPMessageSearchResultEntry>(messageId, args);
        case SearchResultDone: {
            // controls [0], when the message carries them.
            QByteArray controlsElement;
            QByteArray controls;
            // Fetched first with the header, to see from the tag that this really is the controls
            // element, and then without it, for the content. If it is absent or has another tag,
            // controls stays empty and the message gets an empty cookie.
            if (elements.element(2, true, &controlsElement)) {
                QByteArrayView controlsView(controlsElement);
                const Asn1Tag controlsTag = Asn1Tag::takeFromByteArray(controlsView);
                if (controlsTag == Asn1Tag(Asn1Tag::ContextSpecific, Asn1Tag::Constructed, 0)) {
                    elements.element(2, false, &controls);
                }
            }
            return std::make_unique<LDAPMessageSearchResultDone>(messageId, args, controls);
        }
        case ModifyResponse:
            return std::make_unique<LDAPMessageModifyResponse>(messageId, args);
        case AddResponse:
            return std::make_unique<LDAPMessageAddResponse>(messageId, args);
        case DelResponse:
            return std::make_unique<LDAPMessageDeleteResponse>(messageId, args);
        case ModifyDNResponse:
            return std::make_unique<LDAPMessageModifyDNResponse>(messageId, args);
        case CompareResponse:
            return std::make_unique<LDAPMessageCompareResponse>(messageId, args);
        default:
            break;
        }
    }
    // Reached for other tag classes and for operations without a case, such as search references
    // and extended responses. The client then goes on with the next message.
    qCritical().noquote() << "Unhandled LDAPMessage:" << protocolOp.toHex(' ');
    return nullptr;
}

LDAPPacket LDAPPacket::fromMessage(const LDAPMessage& message)
{
    LDAPPacket packet;
    packet.m_isNull = false;
    packet.m_content = message.toByteArray();
    return packet;
}

QByteArray LDAPPacket::toByteArray() const
{
    if (m_isNull) {
        return QByteArray();
    }
    // With an unbind numbered 2 the content is 0x02 0x01 0x02 0x42 0x00, and the packet is 0x30
    // 0x05 followed by those five octets.
    return message_encoding::element(Asn1Tag::sequence(), m_content);
}

// Cuts the first message off the front of the buffer. A null packet with the flag false means that
// no whole message could be taken yet, and the caller should wait for more bytes. A null packet
// with the flag true means the stream cannot be followed further, and the caller has to end the
// connection.
LDAPPacket LDAPPacket::takeFromBuffer(QByteArray& buffer, bool* isMalformed)
{
    if (isMalformed != nullptr) {
        *isMalformed = false;
    }
    if (buffer.isEmpty()) {
        return LDAPPacket();
    }
    // Octets before the first 0x30 cannot start a message and are dropped. If there is none, the
    // buffer is kept up to 1024 octets and emptied beyond that, so such input cannot pile up.
    const qsizetype start = buffer.indexOf(Asn1Tag::sequenceIdentifier());
    if (start < 0) {
        if (buffer.size() > 1024) {
            buffer.clear();
        }
        return LDAPPacket();
    }
    buffer.remove(0, start);
    // Only the first element is looked at: what follows it may still be arriving.
    qint64 size = 0;
    const Asn1ArgList::ElementState state = Asn1ArgList::firstElement(buffer, &size);
    // The limit is on the whole element, header included. The buffer is left as it stands;
    // onSocketError empties it.
    if (state == Asn1ArgList::ElementState::Malformed || size > kMaxElementSize) {
        if (isMalformed != nullptr) {
            *isMalformed = true;
        }
        return LDAPPacket();
    }
    if (state == Asn1ArgList::ElementState::Incomplete) {
        return LDAPPacket();
    }
    Asn1ArgList first;
    QByteArray content;
    // Given just the first element, because fromByteArray refuses bytes that end in a partial one,
    // as the rest of the buffer may.
    if (!Asn1ArgList::fromByteArray(buffer.first(size), &first) || !first.element(0, false, &content)) {
        return LDAPPacket();
    }
    // What follows stays for the next call: with a message of 7 octets in a buffer of 10, the last
    // 3 remain.
    buffer.remove(0, size);
    LDAPPacket packet;
    packet.m_isNull = false;
    packet.m_content = content;
    return packet;
}

} // namespace ldap_impl
