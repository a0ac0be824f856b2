#pragma once

#include "NetworkMessage.h"

#include <QByteArray>

namespace client_server_protocol {

// A still picture of a user's camera, relayed as read to the users who share a room
// with that user.
class CameraSnapshotBroadcast : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(CameraSnapshotBroadcast)

    CameraSnapshotBroadcast();

    qint64 userId() const { return m_userId; }
    QByteArray cameraSnapshotImageData() const { return m_cameraSnapshotImageData; }

private:
    qint64 m_userId = 0;
    QByteArray m_cameraSnapshotImageData;
};

} // namespace client_server_protocol
