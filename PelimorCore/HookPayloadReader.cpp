#include "PelimorCore/HookPayloadReader.h"
#include "PelimorCore/util/Text.h"
#include "platform/text/Utf8.h"

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace pelimor {
namespace {

using Json = nlohmann::json;

// What to build of a value: all of it, nothing (only stepped over), the listed members of an object,
// or each object element of a list by the element's shape.
struct Shape {
    enum class Kind { whole, members, elements };
    Kind kind = Kind::whole;
    /// For `members`: the members to build and how; for `elements`: the shape of each object element.
    std::vector<std::pair<std::string_view, const Shape *>> members;
};

const Shape whole{Shape::Kind::whole, {}};
const Shape toolInput{Shape::Kind::members,
                      {{"command", &whole},
                       {"cmd", &whole},
                       {"file_path", &whole},
                       {"path", &whole},
                       {"notebook_path", &whole},
                       {"pattern", &whole},
                       {"query", &whole},
                       {"url", &whole}}};
const Shape toolCall{Shape::Kind::members, {{"name", &whole}, {"args", &toolInput}}};
const Shape error{Shape::Kind::members, {{"name", &whole}, {"message", &whole}}};
const Shape task{
    Shape::Kind::members,
    {{"id", &whole}, {"status", &whole}, {"description", &whole}, {"name", &whole}, {"command", &whole}}};
const Shape tasks{Shape::Kind::elements, {{"", &task}}};
// Every member `HookSignal` looks up, and inside which objects it looks further.
const Shape payload{Shape::Kind::members,
                    {{"hook_event_name", &whole},
                     {"hookEventName", &whole},
                     {"event", &whole},
                     {"type", &whole},
                     {"session_id", &whole},
                     {"sessionId", &whole},
                     {"thread-id", &whole},
                     {"thread_id", &whole},
                     {"conversation_id", &whole},
                     {"conversationId", &whole},
                     {"cwd", &whole},
                     {"workspace_roots", &whole},
                     {"workspacePaths", &whole},
                     {"transcript_path", &whole},
                     {"transcriptPath", &whole},
                     {"message", &whole},
                     {"last_assistant_message", &whole},
                     {"last-assistant-message", &whole},
                     {"notification_type", &whole},
                     {"notificationType", &whole},
                     {"fullyIdle", &whole},
                     {"recoverable", &whole},
                     {"error_type", &whole},
                     {"errorType", &whole},
                     {"error", &error},
                     {"tool_name", &whole},
                     {"toolName", &whole},
                     {"toolCall", &toolCall},
                     {"tool_input", &toolInput},
                     {"toolInput", &toolInput},
                     {"toolArgs", &toolInput},
                     {"command", &whole},
                     {"background_tasks", &tasks}}};

const Shape *memberShape(const Shape &shape, std::string_view name) {
    for (const auto &[member, inner] : shape.members) {
        if (member == name) {
            return inner;
        }
    }
    return nullptr;
}

// A validating reader over the body's bytes. Each step either consumes a whole value and tells
// whether it was valid, or fails; after a failure nothing of the result counts.
class Reader {
public:
    explicit Reader(std::string_view text) : p(text.data()), end(text.data() + text.size()) {}

    const char *p;
    const char *const end;
    // Far beyond the interpreter's own limit (the caller has checked it): a guard for the stack.
    static constexpr int deepest = 512;

    void skipSpace() {
        while (p != end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) {
            ++p;
        }
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end - p) < word.size() || std::string_view(p, word.size()) != word) {
            return false;
        }
        p += word.size();
        return true;
    }

    // Four hexadecimal digits after "\u"; -1 when they are not.
    int codeUnit() {
        if (end - p < 4) {
            return -1;
        }
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigitValue(p[i]);
            if (digit < 0) {
                return -1;
            }
            value = value << 4 | digit;
        }
        p += 4;
        return value;
    }

    // One string from its opening quote, checked as the library checks it: no raw control
    // characters, known escapes only, paired surrogates, well-formed UTF-8. Nothing is decoded.
    bool string() {
        ++p; // the opening quote
        for (;;) {
            // The common case, plain ASCII, a byte at a time without further tests.
            while (p != end) {
                const auto byte = static_cast<unsigned char>(*p);
                if (byte < 0x20 || byte == '"' || byte == '\\' || byte >= 0x80) {
                    break;
                }
                ++p;
            }
            if (p == end) {
                return false;
            }
            const auto byte = static_cast<unsigned char>(*p);
            if (byte == '"') {
                ++p;
                return true;
            }
            if (byte < 0x20) {
                return false;
            }
            if (byte == '\\') {
                if (++p == end) {
                    return false;
                }
                const char escaped = *p++;
                if (escaped == 'u') {
                    const int unit = codeUnit();
                    if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) {
                        return false;
                    }
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        if (end - p < 2 || p[0] != '\\' || p[1] != 'u') {
                            return false;
                        }
                        p += 2;
                        const int low = codeUnit();
                        if (low < 0xDC00 || low > 0xDFFF) {
                            return false;
                        }
                    }
                } else if (escaped != '"' && escaped != '\\' && escaped != '/' && escaped != 'b' &&
                           escaped != 'f' && escaped != 'n' && escaped != 'r' && escaped != 't') {
                    return false;
                }
                continue;
            }
            // A multi-byte sequence, in the ranges of RFC 3629.
            const platform::Utf8Sequence sequence =
                platform::utf8SequenceAt(std::string_view(p, static_cast<std::size_t>(end - p)), 0);
            if (!sequence.whole()) {
                return false;
            }
            p += sequence.length;
        }
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // A number as the grammar has it; one the library would read as a floating-point value must
    // also be finite there, or the library refuses the whole text.
    bool number() {
        const char *start = p;
        bool integer = true;
        if (*p == '-') {
            ++p;
        }
        if (p == end || !isDigit(*p)) {
            return false;
        }
        if (*p == '0') {
            ++p;
        } else {
            while (p != end && isDigit(*p)) {
                ++p;
            }
        }
        if (p != end && *p == '.') {
            integer = false;
            ++p;
            if (p == end || !isDigit(*p)) {
                return false;
            }
            while (p != end && isDigit(*p)) {
                ++p;
            }
        }
        if (p != end && (*p == 'e' || *p == 'E')) {
            integer = false;
            ++p;
            if (p != end && (*p == '+' || *p == '-')) {
                ++p;
            }
            if (p == end || !isDigit(*p)) {
                return false;
            }
            while (p != end && isDigit(*p)) {
                ++p;
            }
        }
        // Up to 18 digits always fit a 64-bit integer; anything else may end as a double.
        if (integer && p - start <= 18) {
            return true;
        }
        // Read in the C locale, whatever the application's: the library reads "1.5" as one and a
        // half under any locale.
        static const locale_t c = ::newlocale(LC_ALL_MASK, "C", nullptr);
        const std::string token(start, p);
        return std::isfinite(::strtod_l(token.c_str(), nullptr, c));
    }

    // Steps over one value, checking it.
    bool skip(int depth) {
        if (p == end) {
            return false;
        }
        switch (*p) {
        case '"':
            return string();
        case '{':
        case '[':
            return container(depth, nullptr, nullptr);
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number();
        }
    }

    // The value at `p` as `shape` wants it, into `out`.
    bool build(int depth, const Shape &shape, Json &out) {
        if (p == end) {
            return false;
        }
        const char *start = p;
        if (shape.kind != Shape::Kind::whole && (*p == '{' || *p == '[')) {
            const bool object = *p == '{';
            const bool wanted = object == (shape.kind == Shape::Kind::members);
            if (wanted) {
                out = object ? Json::object() : Json::array();
                return container(depth, &shape, &out);
            }
        }
        if (!skip(depth)) {
            return false;
        }
        // Checked already, so the library reads it without fail.
        out = Json::parse(start, p, nullptr, false);
        return !out.is_discarded();
    }

    // An object or list from its opening bracket. With a shape, the members or elements it asks
    // for are built into `out`; without one, everything is only stepped over.
    bool container(int depth, const Shape *shape, Json *out) {
        if (depth >= deepest) {
            return false;
        }
        const bool object = *p == '{';
        const char close = object ? '}' : ']';
        ++p;
        skipSpace();
        if (p != end && *p == close) {
            ++p;
            return true;
        }
        for (;;) {
            skipSpace();
            if (object) {
                if (p == end || *p != '"') {
                    return false;
                }
                const char *nameStart = p;
                if (!string()) {
                    return false;
                }
                const std::string_view name(nameStart + 1, static_cast<std::size_t>(p - nameStart - 2));
                skipSpace();
                if (p == end || *p != ':') {
                    return false;
                }
                ++p;
                skipSpace();
                const Shape *inner = nullptr;
                if (shape) {
                    // A name may be written with escapes ("\u0063wd" is "cwd"); only then is it decoded.
                    std::string decoded;
                    if (name.find('\\') != std::string_view::npos) {
                        decoded = Json::parse(nameStart, nameStart + name.size() + 2).get<std::string>();
                    }
                    const std::string_view key = decoded.empty() ? name : std::string_view(decoded);
                    inner = memberShape(*shape, key);
                    if (inner) {
                        Json value;
                        if (!build(depth + 1, *inner, value)) {
                            return false;
                        }
                        (*out)[std::string(key)] = std::move(value);
                    }
                }
                if (!inner && !skip(depth + 1)) {
                    return false;
                }
            } else if (shape) {
                // The interpreter asks of each element only whether it is an object, and reads
                // members of those that are.
                if (p != end && *p == '{') {
                    Json element = Json::object();
                    if (!container(depth + 1, shape->members.begin()->second, &element)) {
                        return false;
                    }
                    out->push_back(std::move(element));
                } else {
                    if (!skip(depth + 1)) {
                        return false;
                    }
                    out->push_back(nullptr);
                }
            } else if (!skip(depth + 1)) {
                return false;
            }
            skipSpace();
            if (p == end) {
                return false;
            }
            if (*p == ',') {
                ++p;
                continue;
            }
            if (*p == close) {
                ++p;
                return true;
            }
            return false;
        }
    }

    // Steps over a byte order mark at the start, as the library does; false for a broken one.
    bool skipByteOrderMark() {
        if (p != end && static_cast<unsigned char>(*p) == 0xEF) {
            if (end - p < 3 || static_cast<unsigned char>(p[1]) != 0xBB ||
                static_cast<unsigned char>(p[2]) != 0xBF) {
                return false;
            }
            p += 3;
        }
        return true;
    }

    // The library takes a NUL byte between tokens for the end of its input, and so stops reading
    // there: whatever follows it is never looked at.
    bool atEndAfterSpace() {
        skipSpace();
        return p == end || *p == '\0';
    }
};

} // namespace

Json HookPayloadReader::interpreterMembers(std::string_view body) {
    Reader reader(body);
    if (!reader.skipByteOrderMark()) {
        return Json::object();
    }
    reader.skipSpace();
    if (reader.p == reader.end || *reader.p != '{') {
        return Json::object(); // not an object, whatever else it may be
    }
    Json result = Json::object();
    if (!reader.container(0, &payload, &result) || !reader.atEndAfterSpace()) {
        return Json::object();
    }
    return result;
}

bool HookPayloadReader::isJSON(std::string_view body) {
    Reader reader(body);
    if (!reader.skipByteOrderMark()) {
        return false;
    }
    reader.skipSpace();
    return reader.skip(0) && reader.atEndAfterSpace();
}

} // namespace pelimor
