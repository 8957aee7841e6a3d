#pragma once
// A JSON value that remembers how its file wrote it.
//
// Editing a user's configuration file through an ordinary JSON value re-sorts its keys and rewrites
// its numbers and strings in the library's own form ("1.10" becomes "1.1", "1e2" becomes "100.0",
// "\u00e9" becomes "é"), so a user diffing the file sees all of it change. This value keeps each
// object's members in the file's order and each number, string and key exactly as written; what an
// edit adds is written in the library's form. The layout (indentation, line breaks) is not kept: the
// whole value is written pretty-printed with two spaces.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace pelimor {

class EditableJson {
public:
    enum class Kind { object, array, scalar };
    struct Member;

    /// Reads `text`, which must be strict JSON that `nlohmann::json::parse` accepts (one value, no
    /// comments, no byte-order mark); anything else throws `std::invalid_argument`.
    static EditableJson parse(std::string_view text);
    /// `value`, written as `nlohmann::json::dump` writes it.
    static EditableJson from(const nlohmann::json &value);
    static EditableJson object();

    Kind kind() const { return kind_; }
    bool isObject() const { return kind_ == Kind::object; }
    bool isArray() const { return kind_ == Kind::array; }
    /// An array whose every item is an object.
    bool isListOfObjects() const;

    /// The value as `nlohmann::json` reads it, for looking at it; an integer beyond 64 bits comes
    /// back as a float there, while this value still writes it as it was.
    nlohmann::json value() const;

    /// An object's members in order; empty for anything else.
    std::vector<Member> &members() { return members_; }
    const std::vector<Member> &members() const { return members_; }
    /// The member of that name, or none.
    EditableJson *find(std::string_view name);
    const EditableJson *find(std::string_view name) const;
    /// Replaces the value of member `name` where it stands, or appends the member.
    void set(std::string_view name, EditableJson value);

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
