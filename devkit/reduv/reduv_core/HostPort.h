#pragma once

#include <QString>

// A host name or address with a port, read from "HOST:PORT" (split at the last colon).
class HostPort {
public:
    HostPort() = default;
    HostPort(const QString& host, quint16 port);

    static HostPort fromString(const QString& text);

    bool isNull() const { return m_isNull; }
    QString host() const { return m_host; }
    quint16 port() const { return m_port; }
    bool isValid() const;

    bool operator==(const HostPort& other) const = default;

    QString toHostPortString() const;
    QString toString() const;

private:
    bool m_isNull = true;
    QString m_host;
    quint16 m_port = 0;
};
