#pragma once

#include <QObject>
#include <QPointer>

namespace network_message_processor_impl {

// The one login a client connection may have in progress: a mark on the connection's object,
// which goes with the login's answer or with the connection, whichever comes first. Main thread
// only, as are the connections' objects.
class ConnectionLoginClaim {
public:
    ConnectionLoginClaim() = default;
    ~ConnectionLoginClaim() { release(); }
    ConnectionLoginClaim(const ConnectionLoginClaim&) = delete;
    ConnectionLoginClaim& operator=(const ConnectionLoginClaim&) = delete;

    // False, with a warning at most once a second, when the connection has a login in progress
    // already; true, holding its mark, otherwise.
    bool claim(QObject* connection);
    void release();

private:
    QPointer<QObject> m_mark;
};

} // namespace network_message_processor_impl
