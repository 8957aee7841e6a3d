#pragma once
// One list of what the fakes were asked to do, in order, so that a test can check the order of
// calls across services.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace pelimor::testing {

struct Journal {
    std::vector<std::string> lines;

    void add(std::string line) { lines.push_back(std::move(line)); }
    long count(std::string_view line) const { return std::count(lines.begin(), lines.end(), line); }
    void clear() { lines.clear(); }
    /// The lines that are one of `wanted`, in their order: the part of the story a test cares about.
    std::vector<std::string> only(const std::vector<std::string> &wanted) const {
        std::vector<std::string> picked;
        for (const std::string &line : lines) {
            if (std::find(wanted.begin(), wanted.end(), line) != wanted.end()) {
                picked.push_back(line);
            }
        }
        return picked;
    }
};

} // namespace pelimor::testing
