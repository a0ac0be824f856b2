// Messages decoded and encoded per second, beside the bare argument-list parse of the same
// bodies and qUncompress / qCompress of the same data: what the message layer adds.
#include "AllNetworkMessages.h"
#include "ArgList.h"
#include "ByteArrayReader.h"
#include "MessageFields.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>

#include <memory>

namespace {

using namespace client_server_protocol;

// A request of the text-message request's shape (room, parent, type, markup, text,
// properties), read and written through the field table like every message class.
class TextShapedRequest : public Request {
public:
    // The number is borrowed from the real text-message request. readTextShaped checks it
    // directly, so these payloads must not go through createFromByteArray when this class is the
    // one being timed.
    static constexpr NetworkMessageType::Value kType = NetworkMessageType::CreateTextMessageRequest;
    TextShapedRequest()
        : Request(kType)
    {
    }
    // The text message type is not a parameter and stays 0; the ids and the markup type are fixed,
    // so the size of a message depends on the text and properties alone.
    TextShapedRequest(qint32 requestId, const QString& text, const QByteArray& properties)
        : Request(kType, requestId)
        , m_roomId(42)
        , m_parentTextMessageId(7)
        , m_textMarkupType(3)
        , m_text(text)
        , m_properties(properties)
    {
    }
    static TextShapedRequest fromArgs(const ArgList& args) { return fields().read(args); }
    ArgList toArgs() const override { return fields().toArgs(*this); }
    QString toString() const override { return fields().toString(*this); }
    // One table serves fromArgs, toArgs and toString, so reading and writing cannot drift apart: a
    // field added or moved here changes both directions at once.
    static const MessageFields<TextShapedRequest>& fields()
    {
        using R = TextShapedRequest;
        // Built on the first call and then shared, so the loops time the use of the table and not
        // its construction.
        static const MessageFields<R> fields({
            { &R::m_roomId, arg_item::Int64, "m_roomId" },
            { &R::m_parentTextMessageId, arg_item::Int64, "m_parentTextMessageId" },
            { &R::m_textMessageType, arg_item::Int16, "m_textMessageType" },
            { &R::m_textMarkupType, arg_item::Int8, "m_textMarkupType" },
            { &R::m_text, arg_item::String, "m_text" },
            { &R::m_properties, arg_item::ByteArray, "m_properties.size()", field_text::size },
        });
        return fields;
    }

private:
    qint64 m_roomId = 0;
    qint64 m_parentTextMessageId = 0;
    qint16 m_textMessageType = 0;
    qint8 m_textMarkupType = 0;
    QString m_text;
    QByteArray m_properties;
};

// The reader's steps for a class that the dispatch does not know yet.
NetworkMessage* readTextShaped(const QByteArray& payload)
{
    ByteArrayReader reader(&payload);
    qint16 type = 0;
    // The type comes before the argument list and has to be consumed first, since readRemaining
    // hands over whatever follows it. A payload too short for a type, or of another type, gives
    // nullptr.
    if (!reader.readInt16To(&type) || type != TextShapedRequest::kType) {
        return nullptr;
    }
    ArgList args;
    if (!ArgList::fromByteArray(reader.readRemaining(), &args)) {
        return nullptr;
    }
    const TextShapedRequest message = TextShapedRequest::fromArgs(args);
    // The message is copied to the heap because callers expect a pointer they own, as from
    // createFromByteArray; decodeLoop deletes it.
    return message.isNull() ? nullptr : new TextShapedRequest(message);
}

// Words of prose, compressible like the texts that make bodies large.
QString prose(qsizetype utf8Bytes)
{
    static const char* const kWords[] = { "the", "meeting", "moved", "to", "Thursday", "please", "review", "issue",
        "attached", "report", "and", "reply", "before", "noon", "thanks", "budget", "draft", "room" };
    // The fixed seed gives the same words in every run, so sizes and compression ratios stay
    // comparable between runs.
    QRandomGenerator random(7);
    QString text;
    // The words are plain ASCII, so one QChar is one UTF-8 byte and size() can be held against a
    // byte count. The last word may overshoot: at 1023 of 1024, adding "meeting " gives 1031,
    // which left() cuts back to 1024.
    while (text.size() < utf8Bytes) {
        text += QLatin1String(kWords[random.bounded(int(std::size(kWords)))]) + QLatin1Char(' ');
    }
    return text.left(utf8Bytes);
}

const PingRequest& ping()
{
    static const PingRequest message(5, 1700000000000, 12);
    return message;
}

const TextShapedRequest& textRequest()
{
    static const TextShapedRequest message(6, prose(1024), QByteArray(24, 'p'));
    return message;
}

// A 64 KiB body of a compressible type that the dispatch reads.
const ServerErrorEvent& largeEvent()
{
    static const ServerErrorEvent message(prose(64 * 1024));
    return message;
}

// The argument list alone, uncompressed and without the type in front: what ArgList::fromByteArray
// and qCompress take in the baselines.
QByteArray bodyOf(const NetworkMessage& message)
{
    return message.toArgs().toByteArray();
}

// Takes the reader as a function pointer so that the dispatch and readTextShaped are timed by the
// same loop. Deleting each message falls inside the timed part.
void decodeLoop(benchmark::State& state, const QByteArray& payload, NetworkMessage* (*read)(const QByteArray&))
{
    for (auto _ : state) {
        std::unique_ptr<NetworkMessage> message(read(payload));
        if (!message) {
            state.SkipWithError("not read");
            return;
        }
        benchmark::DoNotOptimize(message.get());
    }
    state.SetItemsProcessed(state.iterations());
    // Counts the payload as passed in. For a compressed one that is the compressed size, so
    // compare it with the argument-list baseline by items per second, not by bytes.
    state.SetBytesProcessed(state.iterations() * payload.size());
}

void argListParseLoop(benchmark::State& state, const QByteArray& body)
{
    for (auto _ : state) {
        ArgList list;
        benchmark::DoNotOptimize(ArgList::fromByteArray(body, &list));
        benchmark::DoNotOptimize(list.count());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * body.size());
}

void encodeLoop(benchmark::State& state, const NetworkMessage& message, bool allowCompression)
{
    for (auto _ : state) {
        const QByteArray payload = message.toByteArray(allowCompression);
        benchmark::DoNotOptimize(payload.constData());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_DecodePing(benchmark::State& state)
{
    decodeLoop(state, ping().toByteArray(false), &NetworkMessage::createFromByteArray);
}
BENCHMARK(BM_DecodePing);

void BM_BaselineArgListParsePing(benchmark::State& state)
{
    argListParseLoop(state, bodyOf(ping()));
}
BENCHMARK(BM_BaselineArgListParsePing);

void BM_DecodeText1KiB(benchmark::State& state)
{
    decodeLoop(state, textRequest().toByteArray(false), &readTextShaped);
}
BENCHMARK(BM_DecodeText1KiB);

void BM_BaselineArgListParseText1KiB(benchmark::State& state)
{
    argListParseLoop(state, bodyOf(textRequest()));
}
BENCHMARK(BM_BaselineArgListParseText1KiB);

void BM_DecodeCompressed64KiB(benchmark::State& state)
{
    decodeLoop(state, largeEvent().toByteArray(true), &NetworkMessage::createFromByteArray);
}
BENCHMARK(BM_DecodeCompressed64KiB);

void BM_BaselineArgListParse64KiB(benchmark::State& state)
{
    argListParseLoop(state, bodyOf(largeEvent()));
}
BENCHMARK(BM_BaselineArgListParse64KiB);

void BM_BaselineQUncompress64KiB(benchmark::State& state)
{
    // Drops the four bytes that precede the qCompress data. That data opens with its own four-byte
    // uncompressed length, which qUncompress needs, so cutting more would make it fail.
    const QByteArray compressed = largeEvent().toByteArray(true).mid(4);
    for (auto _ : state) {
        const QByteArray body = qUncompress(compressed);
        benchmark::DoNotOptimize(body.constData());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BaselineQUncompress64KiB);

void BM_EncodePing(benchmark::State& state)
{
    encodeLoop(state, ping(), true);
}
BENCHMARK(BM_EncodePing);

void BM_EncodeText1KiB(benchmark::State& state)
{
    // Compression is off, as in BM_DecodeText1KiB, so the figure holds only the cost of building
    // the body.
    encodeLoop(state, textRequest(), false);
}
BENCHMARK(BM_EncodeText1KiB);

void BM_EncodeCompressed64KiB(benchmark::State& state)
{
    encodeLoop(state, largeEvent(), true);
}
BENCHMARK(BM_EncodeCompressed64KiB);

void BM_BaselineQCompress64KiB(benchmark::State& state)
{
    // Prepared before the loop so that only qCompress is timed; BM_EncodeCompressed64KiB also
    // builds the argument list in each iteration.
    const QByteArray body = bodyOf(largeEvent());
    for (auto _ : state) {
        const QByteArray compressed = qCompress(body);
        benchmark::DoNotOptimize(compressed.constData());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BaselineQCompress64KiB);

} // namespace

BENCHMARK_MAIN();
