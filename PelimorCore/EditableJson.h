#pragma once
// A JSON value that remembers how its file wrote it.
//
// Editing a user's configuration file through an ordinary JSON value re-sorts its keys and rewrites
// its numbers and strings in the library's own form ("1.10" becomes "1.1", "1e2" becomes "100.0",
// "\u00e9" becomes "é"), and laying it out afresh spreads the user's one-line objects over many
// lines, so a user diffing the file sees all of it change. This value keeps each object's members in
// the file's order, each number, string and key exactly as written, and the white space between
// them: what nothing edited comes back byte for byte. What an edit adds is written in the library's
// form after the elements already there, laid out as its neighbours are and without splitting a line
// of the file: in a container that closes on the line of its last element, on that line (after a
// comma as the file writes its own); elsewhere on lines of its own, indented as the file indents, each
// ending as the file's first line does, after the line end of the line before them, which stays that
// line's own. Only an empty container on one line that an edit fills with lines of their own has its
// closing bracket, and what follows it on its line, moved down below them; the white space between its
// brackets stays where it was. What an edit removes takes its own white space with it.
//
// Its reader is the one judge of whether a file is JSON: it takes exactly RFC 8259 text (UTF-8, one
// value, nothing after it but white space), so no second reader can accept what it refuses or the
// other way round. Numbers are kept as text, so one beyond a double's range is as good as any other.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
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
    /// Removes the members `remove` picks; how many went.
    std::size_t eraseMembers(const std::function<bool(const Member &)> &remove);

    /// An array's items; empty for anything else. Edit the items in place through these; add and
    /// remove them with `insert` and `eraseItems`, which keep the white space between them.
    std::vector<EditableJson> &items() { return items_; }
    const std::vector<EditableJson> &items() const { return items_; }
    /// Puts `item` before the item at `index` (at the end for the array's size or more).
    void insert(std::size_t index, EditableJson item);
    /// Puts `item` in place of the item at `index`, with the white space around that one.
    void replace(std::size_t index, EditableJson item);
    /// Removes the items `remove` picks; how many went.
    std::size_t eraseItems(const std::function<bool(const EditableJson &)> &remove);

    /// A container with no elements: the white space between its brackets, as read or as set; none
    /// for a scalar or a container with elements.
    std::optional<std::string> spaceWithin() const;
    /// Lays out the container, once it has no elements, with `space` between its brackets: how the
    /// user had it before an edit that has since been taken back filled it.
    void setSpaceWithin(std::string space);

    /// The value as text: as read where nothing changed it; what an edit made, pretty-printed as
    /// `nlohmann::json::dump(2)` lays it out, indented as the file indents (two spaces when it does
    /// not tell).
    std::string dump() const;
    /// The whole file's text: `dump()` with the white space the file had around its value, or, for
    /// a value not read from a file, followed by a line end.
    std::string document() const;

private:
    class Reader;
    /// How the file writes what an edit adds.
    /// Its texts are the file value's own, or its elements'.
    struct Style {
        /// One level of indentation.
        std::string_view unit;
        /// The line end.
        std::string_view newline;
        /// What follows a comma, and a key's colon, on one line.
        std::string_view comma;
        std::string_view colon;
        /// The container around lays what an edit adds on one line.
        bool oneLine = false;
    };
    void write(std::string &out, const Style &style) const;
    /// A container whose elements an edit made (and may since have been put in place of another).
    bool isMade() const;
    /// The first line end written inside the value; empty when it has none.
    std::string_view lineEndWithin() const;
    /// Read from the file without a line end inside it.
    bool standsOnOneLine() const;
    /// The items of the file's own nearest to item `index` stand each on one line: an item an edit
    /// makes there is written on one line too, as a list of one-line entries has them.
    bool besideOneLiners(std::size_t index) const;
    /// The white space before an element that an edit adds among `siblings`, in a container opened
    /// on a line indented by `lineIndent`, where it goes on a line of its own.
    template <typename Element>
    static std::string leadAmong(const std::vector<Element> &siblings, const std::string &lineIndent,
                                 const Style &style);
    template <typename Element>
    static std::size_t eraseKeepingLayout(std::vector<Element> &elements, std::optional<std::string> &close,
                                          const std::function<bool(const Element &)> &remove);
    /// Readies `elements`, closed by `close`, for one more at their end.
    template <typename Element>
    static void makeRoomAtEnd(std::vector<Element> &elements, std::optional<std::string> &close);
    static EditableJson &valueOf(Member &member);
    static EditableJson &valueOf(EditableJson &item);
    static const EditableJson &valueOf(const Member &member);
    static const EditableJson &valueOf(const EditableJson &item);

    Kind kind_ = Kind::object;
    /// A scalar's text as written: a string with its quotes and escapes, a number, true, false, null.
    std::string text_;
    std::vector<Member> members_;
    std::vector<EditableJson> items_;
    /// As an element of a container: the white space before it (before its key, for a member's
    /// value), none for one an edit made; for the file's value, the white space before it.
    std::optional<std::string> lead_;
    /// As an element: the white space after it, before the comma that follows it.
    std::string trail_;
    /// A container read with elements: the white space after its last one, before it closes.
    std::optional<std::string> close_;
    /// A container read empty: the white space between its brackets.
    std::string inner_;
    /// How the file writes: kept once, by the file's value; none for any other value.
    struct FileLayout {
        /// What followed the value to the end of the file.
        std::string end;
        /// One level of indentation, as the file indents.
        std::string unit = "  ";
        /// The line end, as the file's first line ends.
        std::string newline = "\n";
        /// What follows the file's first comma, and its first colon, that stay on one line.
        std::string comma = " ";
        std::string colon = ": ";
    };
    /// Shared by copies of the file's value, which never change it: every other value of the file
    /// pays for one pointer, not for the file's layout.
    std::shared_ptr<const FileLayout> file_;
};

struct EditableJson::Member {
    /// The key as it reads (escapes decoded), to look members up by.
    std::string name;
    /// The key as written, quotes included.
    std::string written;
    EditableJson value;
    /// From the end of the key to the value: the colon with the white space around it; none for a
    /// member an edit made.
    std::optional<std::string> colon;
};

} // namespace pelimor
