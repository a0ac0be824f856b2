#pragma once

#include "pelgar_server_control_protocol/ControlNetworkMessage.h"

namespace pelgar_server_control_protocol {

// The control server's administrator account: its name, its password hash in the form the
// user records keep, and when it last changed.
class CreateOrUpdateAdminAccountCommand : public NetworkMessage {
public:
    CreateOrUpdateAdminAccountCommand();
    CreateOrUpdateAdminAccountCommand(
        const QString& userName, const QString& passwordHash, qint64 lastModifiedUtcMillis);
    static CreateOrUpdateAdminAccountCommand fromArgs(const ArgList& args);

    QString userName() const { return m_userName; }
    QString passwordHash() const { return m_passwordHash; }
    qint64 lastModifiedUtcMillis() const { return m_lastModifiedUtcMillis; }

    ArgList toArgs() const override;
    QString toString() const override;

private:
    QString m_userName;
    QString m_passwordHash;
    qint64 m_lastModifiedUtcMillis = 0;
};

} // namespace pelgar_server_control_protocol
