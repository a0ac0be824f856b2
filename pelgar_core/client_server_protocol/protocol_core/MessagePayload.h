#pragma once

#include <QByteArray>

namespace client_server_protocol_impl {

// The largest body that a compressed payload may inflate to: well above any message the
// server sends (frames stop at 8 MiB), far below what a decompression bomb would claim.
constexpr qsizetype kMaxUncompressedBodySize = 64 * 1024 * 1024;

// qCompress of a body at zlib's default level (the plain size as 4 bytes big-endian, then
// the zlib stream), appended to the payload being built.
void appendCompressedBody(QByteArray* payload, const QByteArray& body);

// Reverses appendCompressedBody into *body. False, with *body untouched, for a stream that
// is corrupt or cut short, that declares more than maxSize bytes, or that inflates to more
// than it declares. Inflates in steps, so memory follows what the stream really yields.
bool uncompressBody(const QByteArray& compressed, QByteArray* body, qsizetype maxSize = kMaxUncompressedBodySize);

} // namespace client_server_protocol_impl
