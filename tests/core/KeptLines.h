#pragma once
// Whether connecting left the user's lines whole: read line by line, the connected file must hold every
// line of the user's file, in order, each with its own line end and either as it was or with whole JSON
// elements put into it (a comma and an element after one of the user's, or an element just inside an
// opening bracket), so that nothing of the user's text changes, moves to another line or loses its line
// end; lines of its own may come between them. The one exception is an empty "[]" or "{}" on one line
// that is filled: the line up to its closing bracket, blanks inside included, stays on its line, and the
// closing bracket with the rest of the line and its line end comes down to a later line, after the
// lines put between the brackets. And every line end that was added is the file's own: the kind of its
// first line end.
//
// It knows nothing of the installer, so that tests and the fuzz target judge the file alike.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelimor::testing {

namespace keptlines {

inline bool isLineEnd(char c) {
    return c == '\n' || c == '\r';
}

/// A line: its text, and its line end ("\r\n", "\n", "\r", or none for the last).
struct Line {
    std::string_view text;
    std::string_view end;
};

/// The lines of `text`.
inline std::vector<Line> linesOf(std::string_view text) {
    std::vector<Line> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isLineEnd(text[i])) {
            const std::size_t length = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
            lines.push_back({text.substr(start, i - start), text.substr(i, length)});
            i += length - 1;
            start = i + 1;
        }
    }
    lines.push_back({text.substr(start), {}});
    return lines;
}

/// How many "\r\n", "\n" and "\r" line ends `text` has.
inline std::array<std::size_t, 3> lineEnds(std::string_view text) {
    std::array<std::size_t, 3> counts{};
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++counts[0];
            ++i;
        } else if (text[i] == '\n') {
            ++counts[1];
        } else if (text[i] == '\r') {
            ++counts[2];
        }
    }
    return counts;
}

/// Which kind of line end (an index into `lineEnds`) `text` uses first; "\n" when it has none.
inline std::size_t firstLineEnd(std::string_view text) {
    const std::size_t at = text.find_first_of("\r\n");
    if (at == std::string_view::npos || text[at] == '\n') {
        return 1;
    }
    return at + 1 < text.size() && text[at + 1] == '\n' ? 0 : 2;
}

inline std::size_t skipBlanks(std::string_view line, std::size_t at) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) {
        ++at;
    }
    return at;
}

/// The end of the string that opens at `at`; npos when it does not close on the line.
inline std::size_t skipString(std::string_view line, std::size_t at) {
    for (std::size_t i = at + 1; i < line.size(); ++i) {
        if (line[i] == '\\') {
            ++i;
        } else if (line[i] == '"') {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

/// The end of the value at `at`, whole on the line; npos when there is none.
inline std::size_t skipValue(std::string_view line, std::size_t at) {
    if (at >= line.size()) {
        return std::string_view::npos;
    }
    if (line[at] == '"') {
        return skipString(line, at);
    }
    if (line[at] == '{' || line[at] == '[') {
        int depth = 0;
        for (std::size_t i = at; i < line.size(); ++i) {
            if (line[i] == '"') {
                i = skipString(line, i);
                if (i == std::string_view::npos) {
                    return i;
                }
                --i;
            } else if (line[i] == '{' || line[i] == '[') {
                ++depth;
            } else if ((line[i] == '}' || line[i] == ']') && --depth == 0) {
                return i + 1;
            }
        }
        return std::string_view::npos;
    }
    std::size_t end = at;
    while (end < line.size() && std::string_view(",]} \t").find(line[end]) == std::string_view::npos) {
        ++end;
    }
    return end > at ? end : std::string_view::npos;
}

/// The end of an element put in at `at`: a comma and an element after it (or the comma alone at the
/// end of the line), or, `afterOpening`, an element without a comma. An element is a value or a
/// member ("key": value). npos when there is none.
inline std::size_t skipPutIn(std::string_view line, std::size_t at, bool afterOpening) {
    std::size_t i = at;
    const bool comma = line[i] == ',';
    if (comma) {
        i = skipBlanks(line, i + 1);
        if (i == line.size()) {
            return i;
        }
    } else if (!afterOpening) {
        return std::string_view::npos;
    }
    std::size_t end = skipValue(line, i);
    if (end != std::string_view::npos && line[i] == '"') {
        if (const std::size_t colon = skipBlanks(line, end); colon < line.size() && line[colon] == ':') {
            end = skipValue(line, skipBlanks(line, colon + 1));
        }
    }
    return end;
}

/// `theirs` is `line` with nothing but whole elements put into it.
inline bool keptIn(std::string_view theirs, std::string_view line) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < theirs.size() || j < line.size()) {
        if (i < theirs.size() && j < line.size() && theirs[i] == line[j]) {
            ++i;
            ++j;
            continue;
        }
        if (j == line.size()) {
            return false;
        }
        std::size_t before = j;
        while (before > 0 && (line[before - 1] == ' ' || line[before - 1] == '\t')) {
            --before;
        }
        const bool afterOpening = before > 0 && (line[before - 1] == '[' || line[before - 1] == '{');
        const std::size_t end = skipPutIn(line, j, afterOpening);
        if (end == std::string_view::npos || end == j) {
            return false;
        }
        j = end;
    }
    return true;
}

/// Where the first empty "[]" or "{}" (white space inside allowed) of `line` opens, outside strings.
inline std::optional<std::size_t> emptyContainer(std::string_view line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') {
            i = skipString(line, i);
            if (i == std::string_view::npos) {
                return std::nullopt;
            }
            --i;
        } else if (line[i] == '[' || line[i] == '{') {
            const std::size_t close = skipBlanks(line, i + 1);
            if (close < line.size() && line[close] == (line[i] == '[' ? ']' : '}')) {
                return i;
            }
        }
    }
    return std::nullopt;
}

inline std::string_view trimmedFront(std::string_view line) {
    return line.substr(skipBlanks(line, 0));
}

} // namespace keptlines

/// The lines of `theirs` that `connected` does not keep whole, each with its line end shown, and a
/// line end added unlike the file's own; none when every line is kept.
inline std::vector<std::string> linesNotKept(std::string_view theirs, std::string_view connected) {
    using namespace keptlines;
    std::vector<std::string> notKept;
    const std::array<std::size_t, 3> before = lineEnds(theirs);
    const std::array<std::size_t, 3> after = lineEnds(connected);
    const std::size_t own = firstLineEnd(theirs);
    for (std::size_t kind = 0; kind < 3; ++kind) {
        if (kind != own && after[kind] != before[kind]) {
            static const char *const names[] = {"CR LF", "LF", "CR"};
            notKept.push_back(std::string("a line end of another kind: ") + names[kind]);
        }
    }
    const auto shown = [](const Line &line) {
        std::string text(line.text);
        for (const char c : line.end) {
            text += c == '\r' ? "\\r" : "\\n";
        }
        return text;
    };
    const std::vector<Line> lines = linesOf(connected);
    std::size_t next = 0;
    for (const Line &line : linesOf(theirs)) {
        bool found = false;
        for (std::size_t j = next; j < lines.size() && !found; ++j) {
            if (lines[j].end == line.end && keptIn(line.text, lines[j].text)) {
                next = j + 1;
                found = true;
            }
        }
        // An empty container on one line, filled over lines: up to its closing bracket on one line,
        // from its closing bracket, with the line's own end, on a later one.
        const std::optional<std::size_t> open = found ? std::nullopt : emptyContainer(line.text);
        const std::size_t closing = open ? skipBlanks(line.text, *open + 1) : 0;
        for (std::size_t j = next; open && j < lines.size() && !found; ++j) {
            if (!keptIn(line.text.substr(0, closing), lines[j].text)) {
                continue;
            }
            const std::string_view rest = line.text.substr(closing);
            for (std::size_t k = j + 1; k < lines.size() && !found; ++k) {
                if (lines[k].end == line.end && keptIn(rest, trimmedFront(lines[k].text))) {
                    next = k + 1;
                    found = true;
                }
            }
        }
        if (!found) {
            notKept.push_back(shown(line));
        }
    }
    return notKept;
}

/// The first line of `theirs` that `connected` does not keep whole, or a line end added unlike the
/// file's own; none when every line is kept.
inline std::optional<std::string> firstLineNotKept(std::string_view theirs, std::string_view connected) {
    const std::vector<std::string> notKept = linesNotKept(theirs, connected);
    return notKept.empty() ? std::nullopt : std::optional(notKept.front());
}

} // namespace pelimor::testing
