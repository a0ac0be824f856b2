/*
 * Small request, response and event classes that exercise the field tables of MessageFields. Each
 * class has one static table, reached through fields(), and toArgs() and toString() work from it,
 * as does fromArgs() where there is one, so a field's member, item kind and label are stated once.
 * BlobEvent takes its message type as a template argument, which gives the same body once under a
 * type that may be compressed and once under VideoFrameEvent, which may not.
 */
#pragma once

#include "MessageFields.h"

// Messages declared in the tests, so that the core's rules can be seen without the classes
// of the series. Each takes the type of a real class; none is ever cloned or read by type.
namespace protocol_core_test {

using namespace client_server_protocol;

class ProbeRequest : public Request {
public:
    static constexpr NetworkMessageType::Value kType = NetworkMessageType::PingRequest;
    ProbeRequest()
        : Request(kType)
    {
    }
    ProbeRequest(qint32 requestId, const QString& name, const QByteArray& secret)
        : Request(kType, requestId)
        , m_name(name)
        , m_secret(secret)
    {
    }
    static ProbeRequest fromArgs(const ArgList& args) { return fields().read(args); }
    ArgList toArgs() const override { return fields().toArgs(*this); }
    QString toString() const override { return fields().toString(*this); }
    // The function-local static is built on the first call, once even when threads race, and then
    // shared by all objects of the class.
    static const MessageFields<ProbeRequest>& fields()
    {
        using R = ProbeRequest;
        // m_secret is labelled and printed by its size, so its bytes stay out of the text.
        static const MessageFields<R> fields({
            { &R::m_name, arg_item::String, "m_name" },
            { &R::m_secret, arg_item::ByteArray, "m_secret.size()", field_text::size, field::optionalFrom(3) },
        });
        return fields;
    }

    QString m_name;
    QByteArray m_secret;
};

// Each value of hasErrorItem makes a class of its own with its own fields() table, so both layouts
// can be used in one program.
template <bool hasErrorItem> class ProbeResponse : public Response {
public:
    static constexpr NetworkMessageType::Value kType = NetworkMessageType::PingResponse;
    ProbeResponse()
        : Response(kType)
    {
    }
    ProbeResponse(qint32 requestId, const ResponseError& error, qint64 value)
        : Response(kType, requestId, error)
        , m_value(value)
    {
    }
    static ProbeResponse fromArgs(const ArgList& args) { return fields().read(args); }
    ArgList toArgs() const override { return fields().toArgs(*this); }
    QString toString() const override { return fields().toString(*this); }
    static const MessageFields<ProbeResponse>& fields()
    {
        using R = ProbeResponse;
        static const MessageFields<R> fields(
            { { &R::m_value, arg_item::Int64, "m_value" } }, { .hasErrorItem = hasErrorItem });
        return fields;
    }

    // Starts at 0 because the default constructor gives it no value.
    qint64 m_value = 0;
};

// An event of one ByteArray, of a type that may be compressed or not.
template <NetworkMessageType::Value blobType> class BlobEvent : public NetworkMessage {
public:
    static constexpr NetworkMessageType::Value kType = blobType;
    // Explicit, so that a QByteArray does not turn into an event unasked.
    explicit BlobEvent(const QByteArray& blob = QByteArray())
        : NetworkMessage(kType, false)
        , m_blob(blob)
    {
    }
    ArgList toArgs() const override { return fields().toArgs(*this); }
    QString toString() const override { return fields().toString(*this); }
    static const MessageFields<BlobEvent>& fields()
    {
        using R = BlobEvent;
        static const MessageFields<R> fields(
            { { &R::m_blob, arg_item::ByteArray, "m_blob.size()", field_text::size } });
        return fields;
    }

    QByteArray m_blob;
};

using CompressibleEvent = BlobEvent<NetworkMessageType::ServerErrorEvent>;
using MediaEvent = BlobEvent<NetworkMessageType::VideoFrameEvent>;

} // namespace protocol_core_test
