#pragma once

#include "PelgarServerHealth.h"

#include <QByteArray>

namespace client_server_protocol {

// The byte form of a server-health sample: always its fifteen values, so it has no empty
// form; a sample read back is never null.
class ServerHealthSerializer {
public:
    ServerHealthSerializer() = delete;

    // False, logged, with the target left alone when the bytes do not read.
    static bool fromByteArray(const QByteArray& bytes, PelgarServerHealth* serverHealth);
    static QByteArray toByteArray(const PelgarServerHealth& serverHealth);
};

} // namespace client_server_protocol
