#pragma once

// What the benchmarks' bare Qt relays share: a client's TLS socket accepted with the relay's
// certificate, its input cut into frames.
#include "DataFrame.h"
#include "SslCertificateAndKey.h"

#include <QByteArray>
#include <QSslSocket>

#include <functional>
#include <memory>

namespace bare_qt_relay {

// Accepts the descriptor as a TLS socket of the relay (its parent) and hands every frame it
// sends to the handler, in order.
inline QSslSocket* acceptTlsSocket(QObject* relay, qintptr descriptor, const SslCertificateAndKey& certificate,
    const std::function<void(QSslSocket*, const DataFrame&)>& onFrame)
{
    constexpr qint32 kMaxFrame = 8 * 1024 * 1024;
    auto* socket = new QSslSocket(relay);
    socket->setSocketDescriptor(descriptor);
    socket->setLocalCertificate(certificate.certificate());
    socket->setPrivateKey(certificate.key());
    auto input = std::make_shared<QByteArray>();
    QObject::connect(socket, &QSslSocket::readyRead, relay, [socket, input, onFrame] {
        input->append(socket->readAll());
        for (DataFrame frame = DataFrame::readFrom(input.get(), kMaxFrame); !frame.isNull();
             frame = DataFrame::readFrom(input.get(), kMaxFrame)) {
            onFrame(socket, frame);
        }
    });
    socket->startServerEncryption();
    return socket;
}

} // namespace bare_qt_relay
