#pragma once

#include "pelgar_server_control_protocol/ControlNetworkMessage.h"

namespace pelgar_server_control_protocol {

// The control server's report of a failure on its side.
class ServerErrorEvent : public NetworkMessage {
public:
    ServerErrorEvent();
    explicit ServerErrorEvent(const QString& explanation);
    static ServerErrorEvent fromArgs(const ArgList& args);

    QString explanation() const { return m_explanation; }

    ArgList toArgs() const override;
    QString toString() const override;

private:
    QString m_explanation;
};

} // namespace pelgar_server_control_protocol
