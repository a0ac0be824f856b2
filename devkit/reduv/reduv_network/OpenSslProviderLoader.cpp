#include "OpenSslProviderLoader.h"

#include <QDebug>

#include <openssl/provider.h>

namespace reduv_network_impl {

void OpenSslProviderLoader::loadDefaultProviderOnce()
{
    // A function-local static rather than a plain flag: callers may race on several threads.
    static const bool loaded = [] {
        if (OSSL_PROVIDER_load(nullptr, "default") == nullptr) {
            qCritical() << "Cannot load the OpenSSL default provider.";
            return false;
        }
        return true;
    }();
    Q_UNUSED(loaded);
}

}  // namespace reduv_network_impl
