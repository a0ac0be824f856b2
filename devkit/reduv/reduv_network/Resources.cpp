/*
 * Reads the built-in CA bundle from Qt's resources on the first call to instance and serves it
 * from memory afterwards. The initialisation of the static is thread-safe and happens once, so a
 * failed read is not retried.
 */
#include "Resources.h"

#include "FileUtil.h"

#include <QDebug>
#include <QString>

// Outside any namespace: the resource's registration function is global.
static void registerBundleResource()
{
    Q_INIT_RESOURCE(reduv_network_ca_bundle);
}

namespace reduv_network_impl {

namespace {
const char kBundlePath[] = ":/reduv_network_impl/ca_certificates_bundle.crt";
}

const Resources& Resources::instance()
{
    static const Resources resources;
    return resources;
}

Resources::Resources()
{
    // Must precede the read: the path resolves only once the resource is registered.
    registerBundleResource();
    const QString path = QString::fromLatin1(kBundlePath);
    if (!FileUtil::readAll(path, &m_caCertificatesBundle)) {
        qCritical() << "Cannot read file:" << path << ", SSL connections may not work properly.";
    }
}

} // namespace reduv_network_impl
