#pragma once
// The two builds of the application from the same sources, fixed for a run.

#include <string_view>

namespace pelimor {

/// `appStore` is the sandboxed build: it watches no processes, writes hooks only into folders the
/// user granted, and has no helper daemon and no lid-closed mode.
enum class Edition { direct, appStore };

/// The bundle identifier, which names the edition's settings file and desktop entry.
constexpr std::string_view bundleID(Edition edition) {
    return edition == Edition::appStore ? "studio.marblequiver.pelimor.appstore"
                                        : "studio.marblequiver.pelimor";
}

} // namespace pelimor
