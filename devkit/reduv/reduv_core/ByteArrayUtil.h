#pragma once

#include <QByteArray>

class ByteArrayUtil {
public:
    ByteArrayUtil() = delete;

    // Bytes from the operating system's secure generator: they become session ids,
    // web tokens and verification codes. Empty for n <= 0.
    static QByteArray randomBytes(qint64 n);

    // Up to this size a slice is copied: a small field must not keep a large array alive.
    static constexpr qsizetype kMinSharedSliceSize = 64 * 1024;

    // The bytes [from, from + length) of the array. A slice of kMinSharedSliceSize or more
    // shares the array's storage instead of copying it (and keeps all of it alive; writing to
    // either copies it then); the slice is not followed by a '\0'.
    static QByteArray slice(const QByteArray& bytes, qsizetype from, qsizetype length);

    // Even-length hexadecimal text, either case; logs and leaves the result alone otherwise.
    static bool fromHex(const QByteArray& hexEncoded, QByteArray* result);
};
