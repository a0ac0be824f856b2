#pragma once

#include <QString>

class NetworkUtil {
public:
    NetworkUtil() = delete;

    // Dotted text of an IPv4 address held most significant byte first.
    static QString ipv4ToString(quint32 address);
};
