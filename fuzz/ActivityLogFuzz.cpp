// Reads arbitrary bytes as an activity log file. Whatever is accepted must write back to bytes that
// read as the same entries, and written again give the same bytes: a load and save may never change
// or lose an entry.
#include "PelimorCore/ActivityLog.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const auto entries = pelimor::ActivityLog::decode(text);
    if (!entries) {
        return 0;
    }
    const std::string written = pelimor::ActivityLog::encode(*entries);
    const auto reread = pelimor::ActivityLog::decode(written);
    if (!reread) {
        std::abort();
    }
    // Invalid UTF-8 never decodes, so the replacement on writing must not have changed any reason.
    if (*reread != *entries || pelimor::ActivityLog::encode(*reread) != written) {
        std::abort();
    }
    for (const auto &entry : *entries) {
        (void)entry.powerSummary();
    }
    return 0;
}
