#pragma once
// A JSON value that remembers how its file wrote it.
//
// Editing a user's configuration file through an ordinary JSON value re-sorts its keys and rewrites
// its numbers and strings in the library's own form ("1.10" becomes "1.1", "1e2" becomes "100.0",
// "\u00e9" becomes "é"), so a user diffing the file sees all of it change. This value keeps each
// object's members in the file's order and each number, string and key exactly as written; what an
// edit adds is written in the library's form. The layout (indentation, line breaks) is not kept: the
// whole value is written pretty-printed with two spaces.
//
// Its reader is the one judge of whether a file is JSON: it takes exactly RFC 8259 text (UTF-8, one
// value, nothing after it but white space), so no second reader can accept what it refuses or the
// other way round. Numbers are kept as text, so one beyond a double's range is as good as any other.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pelimor {

class EditableJson {
public:
    enum class Kind { object, array, scalar };
    struct Member;

    /// Why a text was refused, and the byte at which the reader stopped.
    class ParseError : public std::invalid_argument {
    public:
        enum class Reason {
            /// Not JSON: a syntax error, a control character or invalid UTF-8 in a string, text after
            /// the value (a NUL byte included).
            syntax,
            /// One object names the same key twice; a rewrite could keep only one of them.
            duplicateKey,
            /// Objects and lists nest deeper than `maximumDepth`.
            tooDeep,
        };
        ParseError(Reason reason, std::size_t offset);
        const Reason reason;
        const std::size_t offset;
    };

    /// Deepest nesting of objects and lists the reader takes: far beyond any configuration file, and
    /// low enough that copying and writing a value, which recurse once per level, cannot overflow
    /// the stack.
    static constexpr int maximumDepth = 512;

    /// Reads `text`, strict JSON without a byte-order mark; anything else throws `ParseError`.
    static EditableJson parse(std::string_view text);
    /// `value`, written as `nlohmann::json::dump` writes it.
    static EditableJson from(const nlohmann::json &value);
    static EditableJson object();
    static EditableJson array();

    Kind kind() const { return kind_; }
    bool isObject() const { return kind_ == Kind::object; }
    bool isArray() const { return kind_ == Kind::array; }
    /// An array whose every item is an object.
    bool isListOfObjects() const;
    /// A scalar's text exactly as written (a string with its quotes and escapes); empty otherwise.
    const std::string &text() const { return text_; }

    /// The value as `nlohmann::json` holds it, for looking at it: an integer beyond 64 bits comes
    /// back as a double, a number beyond a double's range as an infinity, an unpaired surrogate
    /// escape in a string as U+FFFD; this value still writes each as it was.
    nlohmann::json value() const;

    /// An object's members in order; empty for anything else.
    std::vector<Member> &members() { return members_; }
    const std::vector<Member> &members() const { return members_; }
    /// The member of that name, or none.
    EditableJson *find(std::string_view name);
    const EditableJson *find(std::string_view name) const;
    /// Replaces the value of member `name` where it stands, or appends the member.
    void set(std::string_view name, EditableJson value);
    /// Removes member `name`; false when there was none.
    bool erase(std::string_view name);

    /// An array's items; empty for anything else.
    std::vector<EditableJson> &items() { return items_; }
    const std::vector<EditableJson> &items() const { return items_; }

    /// The value pretty-printed with two spaces per level, as `nlohmann::json::dump(2)` lays it out.
    std::string dump() const;

private:
    class Reader;
    void write(std::string &out, int depth) const;

    Kind kind_ = Kind::object;
    /// A scalar's text as written: a string with its quotes and escapes, a number, true, false, null.
    std::string text_;
    std::vector<Member> members_;
    std::vector<EditableJson> items_;
};

struct EditableJson::Member {
    /// The key as it reads (escapes decoded), to look members up by.
    std::string name;
    /// The key as written, quotes included.
    std::string written;
    EditableJson value;
};

} // namespace pelimor
