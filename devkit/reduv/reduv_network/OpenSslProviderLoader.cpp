#include "OpenSslProviderLoader.h"

#include <QDebug>

#include <openssl/provider.h>

#include <cstdlib>

namespace reduv_network_impl {

void OpenSslProviderLoader::loadDefaultProviderOnce()
{
    // A function-local static rather than a plain flag: callers may race on several threads.
    static const bool loaded = [] {
        static OSSL_PROVIDER* provider = nullptr;
        provider = OSSL_PROVIDER_load(nullptr, "default");
        if (provider == nullptr) {
            qCritical() << "Cannot load the OpenSSL default provider.";
            return false;
        }
        // Kept for the life of the process and given back at its end, before OpenSSL's own
        // clean-up (registered earlier, so run later), which frees a provider only when no
        // one holds it any more.
        std::atexit([] { OSSL_PROVIDER_unload(provider); });
        return true;
    }();
    Q_UNUSED(loaded);
}

} // namespace reduv_network_impl
