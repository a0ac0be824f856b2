/*
 * Splits "HOST:PORT" text and joins it again. Each parse failure returns the default null value,
 * while a successful parse can still be invalid: "box:0" gives a non-null HostPort that isValid
 * rejects for its port.
 */
#include "HostPort.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

HostPort::HostPort(const QString& host, quint16 port)
    : m_isNull(false)
    , m_host(host)
    , m_port(port)
{
}

HostPort HostPort::fromString(const QString& text)
{
    // Searching from the end lets the host itself contain colons: "a:b:80" gives host "a:b" and
    // port 80.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) {
        return HostPort();
    }
    const QString host = text.left(colon).trimmed();
    if (host.isEmpty()) {
        return HostPort();
    }
    bool ok = false;
    const uint port = text.mid(colon + 1).trimmed().toUInt(&ok, 10);
    // An empty port, as in "box:", fails the conversion; the range check must come before the
    // narrowing, which would turn 65536 into 0.
    if (!ok || port > 65535) {
        return HostPort();
    }
    return HostPort(host, quint16(port));
}

bool HostPort::isValid() const
{
    return !m_isNull && !m_host.trimmed().isEmpty() && m_port != 0;
}

QString HostPort::toHostPortString() const
{
    return m_host + QLatin1Char(':') + QString::number(m_port);
}

QString HostPort::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(HostPort))
        .add(QStringLiteral("m_isNull"), m_isNull)
        .add(QStringLiteral("m_host"), m_host)
        .add(QStringLiteral("m_port"), QString::number(m_port))
        .toString();
}
