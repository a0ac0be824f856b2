#pragma once

#include <QByteArray>

namespace reduv_network_impl {

// The built-in files of this library, read once and kept for the life of the process.
class Resources {
public:
    static const Resources& instance();

    // Empty when the bundle could not be read.
    QByteArray caCertificatesBundle() const { return m_caCertificatesBundle; }

private:
    Resources();

    QByteArray m_caCertificatesBundle;
};

} // namespace reduv_network_impl
