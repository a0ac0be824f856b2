#pragma once

#include "pelgar_server_control_protocol/ControlNetworkMessage.h"

namespace pelgar_server_control_protocol {

// The control server asks which process serves and where it listens.
class ServerInitialInfoRequest : public Request {
public:
    ServerInitialInfoRequest();
    explicit ServerInitialInfoRequest(qint32 requestId);
    static ServerInitialInfoRequest fromArgs(const ArgList& args);

    ArgList toArgs() const override;
    QString toString() const override;
};

} // namespace pelgar_server_control_protocol
