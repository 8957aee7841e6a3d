#pragma once
// The core library's texts (UTF-8 in std::string_view) as the views' Qt strings.

#include <QString>
#include <string_view>

namespace pelimor {

inline QString fromCore(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace pelimor
