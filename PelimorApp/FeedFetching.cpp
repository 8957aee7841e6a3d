#include "PelimorApp/FeedFetching.h"

#include <dlfcn.h>
#include <stdexcept>

namespace pelimor {

std::filesystem::path installedFeedFetchModule(const std::filesystem::path &application) {
    if (!application.is_absolute()) {
        return {}; // never code loaded from a path relative to the working folder
    }
    return application.parent_path().parent_path() / PELIMOR_LIBDIR / "pelimor" / "pelimor-update-fetch.so";
}

std::unique_ptr<FeedFetching> loadFeedFetcher(const std::filesystem::path &module) {
    if (!module.is_absolute()) {
        // dlopen would search the library path for a bare name.
        throw std::runtime_error("the update fetch module has no place: \"" + module.string() + "\"");
    }
    // Never unloaded: Qt Network keeps threads and registrations that outlive any one fetcher.
    void *handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *why = ::dlerror();
        throw std::runtime_error("the update fetch module could not be loaded: " +
                                 std::string(why != nullptr ? why : module.string()));
    }
    ::dlerror();
    using Entry = FeedFetching *(*)(unsigned);
    const auto entry = reinterpret_cast<Entry>(::dlsym(handle, feedFetcherEntryPoint));
    FeedFetching *fetcher = entry != nullptr ? entry(feedFetchingInterfaceVersion) : nullptr;
    if (fetcher == nullptr) {
        throw std::runtime_error("\"" + module.string() + "\" is not this version's update fetch module");
    }
    return std::unique_ptr<FeedFetching>(fetcher);
}

} // namespace pelimor
