#pragma once

#include <QByteArray>

class ByteArrayUtil {
public:
    ByteArrayUtil() = delete;

    // Bytes from the operating system's secure generator: they become session ids,
    // web tokens and verification codes. Empty for n <= 0.
    static QByteArray randomBytes(qint64 n);

    // Even-length hexadecimal text, either case; logs and leaves the result alone otherwise.
    static bool fromHex(const QByteArray& hexEncoded, QByteArray* result);
};
