#pragma once

#include <QByteArray>

namespace client_server_protocol_impl {

// The largest body that a compressed payload may inflate to by default: well above any
// message a client sends (frames stop at 8 MiB), far below what a decompression bomb would claim.
constexpr qsizetype kMaxUncompressedBodySize = 64 * 1024 * 1024;

// Larger bodies are compressed at zlib's fastest level instead of its default.
constexpr qsizetype kLargestBodyAtDefaultLevel = 64 * 1024;

// Bodies up to this size travel plain: compressing them gains too little.
constexpr qsizetype kLargestPlainBody = 256;

// The zlib level a body of that size is compressed at: the default, or the fastest for a body
// larger than kLargestBodyAtDefaultLevel.
int compressionLevelOf(qsizetype bodySize);

// qCompress of a body (the plain size as 4 bytes big-endian, then the zlib stream), appended to
// the payload being built: at zlib's default level, or its fastest for a body larger than
// kLargestBodyAtDefaultLevel.
void appendCompressedBody(QByteArray* payload, const QByteArray& body);

// The size that a compressed body (as appendCompressedBody writes it) declares it inflates to;
// -1 when its size field is cut short.
qint64 declaredInflatedSize(const QByteArray& compressed);

// What the first bytes of a payload tell before its body is read.
struct PayloadHead {
    // The message type, behind the compression mark of a compressed payload; 0 while its
    // bytes are missing.
    quint16 type = 0;
    bool isCompressed = false;
    // What a compressed body declares it inflates to; -1 for a plain one, or while the size
    // field is missing.
    qint64 inflatedSize = -1;
};
// The bytes that tell all of it: the compression mark, the type and the size field.
constexpr qsizetype kPayloadHeadSize = 8;
// Reads as much as the first bytes of a payload hold.
PayloadHead readPayloadHead(const QByteArray& bytes);

// Reverses appendCompressedBody into *body. False, with *body untouched, for a stream that
// is corrupt or cut short, that declares more than maxSize bytes, or that inflates to more
// than it declares. Inflates in steps, so memory follows what the stream really yields.
bool uncompressBody(const QByteArray& compressed, QByteArray* body, qsizetype maxSize = kMaxUncompressedBodySize);

// A compressed payload (mark, type, body) with its body compressed again at zlib's default
// level, for a large one whose fastest-level form is too big to send; the payload unchanged
// when it is not compressed or its body cannot be read back.
QByteArray recompressedAtDefaultLevel(const QByteArray& payload);

} // namespace client_server_protocol_impl
