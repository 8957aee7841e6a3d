#pragma once
// Work an agent started that keeps running after its turn ends (a build, a test run, a sub-agent).

#include "PelimorCore/util/Date.h"

#include <optional>
#include <string>
#include <vector>

namespace pelimor {

struct BackgroundTask {
    std::string id; ///< unique within its session
    std::optional<Date> startedAt;
    std::optional<std::string> description;

    bool operator==(const BackgroundTask &) const = default;
};

/// What a reader's files show for one session.
struct BackgroundTaskReading {
    std::vector<BackgroundTask> running; ///< in the reader's order
    Date lastWrite;                      ///< when the source files were last written

    bool operator==(const BackgroundTaskReading &) const = default;
};

} // namespace pelimor
