#pragma once

namespace reduv_network_impl {

// Every direct OpenSSL user of this library goes through here first, so the "default"
// provider is loaded exactly once per process whichever of them runs first.
class OpenSslProviderLoader {
public:
    OpenSslProviderLoader() = delete;

    static void loadDefaultProviderOnce();
};

} // namespace reduv_network_impl
