// Every benchmark, and every server or peer it starts, gets a scratch home of its own: the
// logger's fallback folders and crash reports must never land in the real one.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

struct ScratchHome {
    std::string path;

    ScratchHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "pelgar-bench-home-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        path = pattern;
        ::setenv("HOME", path.c_str(), 1);
        for (const char* name : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME" }) {
            ::setenv(name, path.c_str(), 1);
        }
    }

    ~ScratchHome()
    {
        if (!path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
};

const ScratchHome g_scratchHome;

} // namespace
