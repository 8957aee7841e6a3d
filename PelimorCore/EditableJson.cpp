#include "PelimorCore/EditableJson.h"
#include "PelimorCore/util/Text.h"
#include "platform/text/Utf8.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <set>

namespace pelimor {
using json = nlohmann::json;

namespace {

void appendUtf8(std::string &out, std::uint32_t code) {
    // Surrogates go through as their three-byte form (as WTF-8 writes them), so that two keys that
    // differ only in an unpaired surrogate stay two keys.
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

/// The text of a string that the reader has already checked, quotes included, with its escapes
/// decoded. An unpaired surrogate becomes U+FFFD when `replaceSurrogates`, else its own bytes.
std::string decodeString(std::string_view written, bool replaceSurrogates) {
    std::string out;
    out.reserve(written.size());
    const std::string_view body = written.substr(1, written.size() - 2);
    const auto unit = [&](std::size_t at) {
        std::uint32_t code = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            code = code * 16 + static_cast<std::uint32_t>(hexDigitValue(body[at + i]));
        }
        return code;
    };
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '\\') {
            out += body[i];
            continue;
        }
        const char e = body[++i];
        switch (e) {
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': {
            std::uint32_t code = unit(i + 1);
            i += 4;
            if (code >= 0xD800 && code < 0xDC00 && i + 6 < body.size() && body[i + 1] == '\\' &&
                body[i + 2] == 'u') {
                const std::uint32_t low = unit(i + 3);
                if (low >= 0xDC00 && low < 0xE000) {
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    i += 6;
                }
            }
            if (code >= 0xD800 && code < 0xE000 && replaceSurrogates) {
                code = 0xFFFD;
            }
            appendUtf8(out, code);
            break;
        }
        default: // '"', '\\' and '/' stand for themselves
            out += e;
            break;
        }
    }
    return out;
}

} // namespace

EditableJson::ParseError::ParseError(Reason reason, std::size_t offset)
    : std::invalid_argument(reason == Reason::duplicateKey
                                ? "a key written twice in one object at byte " + std::to_string(offset)
                            : reason == Reason::tooDeep
                                ? "nested too deeply at byte " + std::to_string(offset)
                                : "not JSON at byte " + std::to_string(offset)),
      reason(reason), offset(offset) {}

/// A strict reader of RFC 8259 text that keeps every scalar's and key's text as written, and the
/// white space between them.
class EditableJson::Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    EditableJson document() {
        const std::string_view lead = blanks();
        EditableJson value = read(0);
        const std::string_view end = blanks();
        if (at_ != text_.size()) {
            fail(); // anything after the value, a NUL byte as much as a second value
        }
        value.lead_ = std::string(lead);
        FileLayout file;
        file.end = std::string(end);
        if (unit_) {
            file.unit = *unit_;
        }
        if (newline_) {
            file.newline = *newline_;
        }
        if (comma_) {
            file.comma = *comma_;
        }
        if (colon_) {
            file.colon = *colon_;
        }
        value.file_ = std::make_shared<const FileLayout>(std::move(file));
        return value;
    }

private:
    [[noreturn]] void fail(ParseError::Reason reason = ParseError::Reason::syntax) const {
        throw ParseError(reason, at_);
    }

    std::string_view blanks() {
        const std::size_t start = at_;
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
            if (!newline_ && (text_[at_] == '\n' || text_[at_] == '\r')) {
                // The file's first line end is its kind of line end.
                newline_ = text_.substr(at_, text_.substr(at_, 2) == "\r\n" ? 2 : 1);
            }
            ++at_;
        }
        return text_.substr(start, at_ - start);
    }

    /// Learns how the file writes what follows a comma, and a key's colon, where they stay on one
    /// line, from the first it has.
    static void noteOnOneLine(std::optional<std::string> &habit, std::string_view text) {
        if (!habit && text.find_first_of("\r\n") == std::string_view::npos) {
            habit = std::string(text);
        }
    }

    char current() const {
        if (at_ >= text_.size()) {
            fail();
        }
        return text_[at_];
    }

    void expect(char c) {
        if (current() != c) {
            fail();
        }
        ++at_;
    }

    unsigned char byte(std::size_t at) const {
        return at < text_.size() ? static_cast<unsigned char>(text_[at]) : 0;
    }

    /// The indentation of the line on which the byte at `at` stands.
    std::string_view lineIndentAt(std::size_t at) const {
        const std::size_t newline = at == 0 ? std::string_view::npos : text_.find_last_of("\r\n", at - 1);
        const std::size_t start = newline == std::string_view::npos ? 0 : newline + 1;
        std::size_t end = start;
        while (end < at && (text_[end] == ' ' || text_[end] == '\t')) {
            ++end;
        }
        return text_.substr(start, end - start);
    }

    /// Learns the file's indentation from the first element that stands on a line of its own,
    /// indented beyond the line its container opens on.
    void noteIndent(std::size_t openAt, std::string_view lead) {
        const std::size_t newline = lead.find_last_of("\r\n");
        if (unit_ || newline == std::string_view::npos) {
            return;
        }
        const std::string_view indent = lead.substr(newline + 1);
        const std::string_view outer = lineIndentAt(openAt);
        if (indent.size() > outer.size() && indent.starts_with(outer)) {
            unit_ = std::string(indent.substr(outer.size()));
        }
    }

    /// One UTF-8 sequence of two to four bytes at `at_`, checked as RFC 3629 defines it (no overlong
    /// forms, no surrogates, nothing beyond U+10FFFF).
    void multiByte() {
        const platform::Utf8Sequence sequence = platform::utf8SequenceAt(text_, at_);
        if (sequence.length == 0) {
            fail();
        }
        if (!sequence.whole()) {
            at_ += sequence.valid; // the first byte out of place
            fail();
        }
        at_ += sequence.length;
    }

    /// A string's text from its opening quote to its closing one, both included.
    std::string_view stringText() {
        expect('"');
        const std::size_t start = at_ - 1;
        while (true) {
            if (at_ >= text_.size()) {
                fail();
            }
            const unsigned char c = byte(at_);
            if (c == '"') {
                break;
            }
            if (c < 0x20) {
                fail();
            }
            if (c >= 0x80) {
                multiByte();
                continue;
            }
            if (c != '\\') {
                ++at_;
                continue;
            }
            const char e = static_cast<char>(byte(at_ + 1));
            if (e == 'u') {
                for (std::size_t i = 2; i < 6; ++i) {
                    if (hexDigitValue(static_cast<char>(byte(at_ + i))) < 0) {
                        at_ += i;
                        fail();
                    }
                }
                at_ += 6;
            } else if (e != '\0' && std::string_view("\"\\/bfnrt").find(e) != std::string_view::npos) {
                at_ += 2;
            } else {
                ++at_;
                fail();
            }
        }
        ++at_;
        return text_.substr(start, at_ - start);
    }

    void digits() {
        const std::size_t start = at_;
        while (byte(at_) >= '0' && byte(at_) <= '9') {
            ++at_;
        }
        if (at_ == start) {
            fail();
        }
    }

    std::string_view numberText() {
        const std::size_t start = at_;
        if (byte(at_) == '-') {
            ++at_;
        }
        if (byte(at_) == '0') {
            ++at_;
        } else {
            digits();
        }
        if (byte(at_) == '.') {
            ++at_;
            digits();
        }
        if (byte(at_) == 'e' || byte(at_) == 'E') {
            ++at_;
            if (byte(at_) == '+' || byte(at_) == '-') {
                ++at_;
            }
            digits();
        }
        return text_.substr(start, at_ - start);
    }

    EditableJson scalar(std::string_view written) {
        EditableJson value;
        value.kind_ = Kind::scalar;
        value.text_ = std::string(written);
        return value;
    }

    EditableJson read(int depth) {
        const char c = current();
        const std::size_t openAt = at_;
        if (c == '{' || c == '[') {
            if (depth >= maximumDepth) {
                fail(ParseError::Reason::tooDeep);
            }
            ++at_;
        }
        if (c == '{') {
            EditableJson object;
            std::string_view lead = blanks();
            if (current() == '}') {
                ++at_;
                object.inner_ = std::string(lead);
                return object;
            }
            std::set<std::string> names;
            while (true) {
                const std::size_t keyAt = at_;
                Member member;
                member.written = std::string(stringText());
                member.name = decodeString(member.written, false);
                if (!names.insert(member.name).second) {
                    at_ = keyAt;
                    fail(ParseError::Reason::duplicateKey);
                }
                const std::size_t colonAt = at_;
                blanks();
                expect(':');
                blanks();
                member.colon = std::string(text_.substr(colonAt, at_ - colonAt));
                noteOnOneLine(colon_, *member.colon);
                member.value = read(depth + 1);
                member.value.lead_ = std::string(lead);
                noteIndent(openAt, lead);
                const std::string_view after = blanks();
                if (current() == ',') {
                    ++at_;
                    member.value.trail_ = std::string(after);
                    object.members_.push_back(std::move(member));
                    lead = blanks();
                    noteOnOneLine(comma_, lead);
                    continue;
                }
                expect('}');
                object.close_ = std::string(after);
                object.members_.push_back(std::move(member));
                return object;
            }
        }
        if (c == '[') {
            EditableJson array;
            array.kind_ = Kind::array;
            std::string_view lead = blanks();
            if (current() == ']') {
                ++at_;
                array.inner_ = std::string(lead);
                return array;
            }
            while (true) {
                EditableJson item = read(depth + 1);
                item.lead_ = std::string(lead);
                noteIndent(openAt, lead);
                const std::string_view after = blanks();
                if (current() == ',') {
                    ++at_;
                    item.trail_ = std::string(after);
                    array.items_.push_back(std::move(item));
                    lead = blanks();
                    noteOnOneLine(comma_, lead);
                    continue;
                }
                expect(']');
                array.close_ = std::string(after);
                array.items_.push_back(std::move(item));
                return array;
            }
        }
        if (c == '"') {
            return scalar(stringText());
        }
        for (const std::string_view word : {"true", "false", "null"}) {
            if (text_.substr(at_, word.size()) == word) {
                at_ += word.size();
                return scalar(word);
            }
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            return scalar(numberText());
        }
        fail();
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::optional<std::string> unit_;
    std::optional<std::string> newline_;
    std::optional<std::string> comma_;
    std::optional<std::string> colon_;
};

EditableJson EditableJson::parse(std::string_view text) {
    return Reader(text).document();
}

EditableJson EditableJson::from(const json &value) {
    EditableJson made;
    if (value.is_object()) {
        for (const auto &[name, member] : value.items()) {
            made.members_.push_back({name, json(name).dump(), from(member), std::nullopt});
        }
    } else if (value.is_array()) {
        made.kind_ = Kind::array;
        for (const json &item : value) {
            made.items_.push_back(from(item));
        }
    } else {
        made.kind_ = Kind::scalar;
        made.text_ = value.dump();
    }
    return made;
}

EditableJson EditableJson::object() {
    return {};
}

EditableJson EditableJson::array() {
    EditableJson made;
    made.kind_ = Kind::array;
    return made;
}

bool EditableJson::isListOfObjects() const {
    return isArray() && std::all_of(items_.begin(), items_.end(), [](const auto &i) { return i.isObject(); });
}

json EditableJson::value() const {
    switch (kind_) {
    case Kind::object: {
        json made = json::object();
        for (const Member &member : members_) {
            made[decodeString(member.written, true)] = member.value.value();
        }
        return made;
    }
    case Kind::array: {
        json made = json::array();
        for (const EditableJson &item : items_) {
            made.push_back(item.value());
        }
        return made;
    }
    case Kind::scalar:
        break;
    }
    if (text_.starts_with('"')) {
        return decodeString(text_, true);
    }
    if (text_ == "true" || text_ == "false") {
        return text_ == "true";
    }
    if (text_ == "null") {
        return nullptr;
    }
    const char *first = text_.data();
    const char *last = first + text_.size();
    if (text_.find_first_of(".eE") == std::string::npos) {
        std::int64_t integer = 0;
        if (const auto [end, error] = std::from_chars(first, last, integer);
            error == std::errc() && end == last) {
            return integer;
        }
        std::uint64_t positive = 0;
        if (const auto [end, error] = std::from_chars(first, last, positive);
            error == std::errc() && end == last) {
            return positive;
        }
    }
    // The nearest double, read whatever the process's locale; beyond the range an infinity, below
    // it a zero, each with the number's sign.
    double number = 0;
    if (const auto [end, error] = std::from_chars(first, last, number);
        error == std::errc::result_out_of_range) {
        const auto exponent = text_.find_first_of("eE");
        const bool tiny = exponent != std::string::npos && text_[exponent + 1] == '-';
        const double magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        number = text_.starts_with('-') ? -magnitude : magnitude;
    }
    return number;
}

EditableJson *EditableJson::find(std::string_view name) {
    const auto found =
        std::find_if(members_.begin(), members_.end(), [&](const Member &m) { return m.name == name; });
    return found == members_.end() ? nullptr : &found->value;
}

const EditableJson *EditableJson::find(std::string_view name) const {
    return const_cast<EditableJson *>(this)->find(name);
}

namespace {

/// The indentation of the last line of `out`.
std::string lineIndentOf(const std::string &out) {
    const std::size_t newline = out.find_last_of("\r\n");
    const std::size_t start = newline == std::string::npos ? 0 : newline + 1;
    std::size_t end = start;
    while (end < out.size() && (out[end] == ' ' || out[end] == '\t')) {
        ++end;
    }
    return out.substr(start, end - start);
}

bool hasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

/// `text` with each of its line ends written as `newline`.
std::string withLineEnds(std::string_view text, std::string_view newline) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            out += newline;
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            out += text[i];
        }
    }
    return out;
}

/// Where the first line of `text` ends, its line end included; the size of `text` when it has none.
std::size_t firstLineEnd(std::string_view text) {
    const std::size_t at = text.find_first_of("\r\n");
    if (at == std::string_view::npos) {
        return text.size();
    }
    return at + (text.substr(at, 2) == "\r\n" ? 2 : 1);
}

/// The first line end of `text`; empty when it has none.
std::string_view lineEndOf(std::string_view text) {
    const std::size_t at = text.find_first_of("\r\n");
    return at == std::string_view::npos ? std::string_view() : text.substr(at, firstLineEnd(text) - at);
}

/// `text` from its second line on (all of it when it has one line).
std::string_view afterFirstLine(std::string_view text) {
    return hasLineBreak(text) ? text.substr(firstLineEnd(text)) : text;
}

} // namespace

EditableJson &EditableJson::valueOf(Member &member) {
    return member.value;
}

EditableJson &EditableJson::valueOf(EditableJson &item) {
    return item;
}

const EditableJson &EditableJson::valueOf(const Member &member) {
    return member.value;
}

const EditableJson &EditableJson::valueOf(const EditableJson &item) {
    return item;
}

template <typename Element>
std::string EditableJson::leadAmong(const std::vector<Element> &siblings, const std::string &lineIndent,
                                    const Style &style) {
    // An element after the first stands as the others after the first do; beside a lone element, on
    // a line of its own where that one is, else after a space. A line it starts ends as the file's
    // first line does, whatever the line it copies: in a file of mixed line ends every line added
    // ends alike.
    for (std::size_t i = siblings.size(); i-- > 1;) {
        if (const auto &lead = valueOf(siblings[i]).lead_) {
            return withLineEnds(*lead, style.newline);
        }
    }
    if (!siblings.empty() && valueOf(siblings.front()).lead_) {
        const std::string &lead = *valueOf(siblings.front()).lead_;
        return hasLineBreak(lead) ? withLineEnds(lead, style.newline) : " ";
    }
    return std::string(style.newline).append(lineIndent).append(style.unit);
}

std::string_view EditableJson::lineEndWithin() const {
    const auto within = [](const std::optional<std::string> &space) {
        return space ? lineEndOf(*space) : std::string_view();
    };
    std::string_view found = hasLineBreak(inner_) ? lineEndOf(inner_) : within(close_);
    const auto look = [&](const EditableJson &element, const std::optional<std::string> &colon) {
        for (const std::string_view end : {within(element.lead_), within(colon), lineEndOf(element.trail_)}) {
            if (found.empty()) {
                found = end;
            }
        }
        if (found.empty()) {
            found = element.lineEndWithin();
        }
    };
    for (const Member &member : members_) {
        look(member.value, member.colon);
    }
    for (const EditableJson &item : items_) {
        look(item, std::nullopt);
    }
    return found;
}

template <typename Element>
std::size_t EditableJson::eraseKeepingLayout(std::vector<Element> &elements,
                                             std::optional<std::string> &close,
                                             const std::function<bool(const Element &)> &remove) {
    // The element after those removed takes the white space before the first of them, so a removed
    // first element leaves the next one where it stood. Removed last ones give back the white space
    // that the new last one kept before their comma (see `makeRoomAtEnd`), and the line end that
    // followed their comma: the new last one's own (see `write`).
    std::vector<Element> kept;
    std::optional<std::optional<std::string>> pending;
    std::string_view removedLineEnd;
    std::size_t removed = 0;
    for (Element &element : elements) {
        if (remove(element)) {
            ++removed;
            if (!pending) {
                pending = valueOf(element).lead_;
            }
            if (removedLineEnd.empty()) {
                removedLineEnd = valueOf(element).lineEndWithin();
            }
            continue;
        }
        if (pending) {
            valueOf(element).lead_ = std::move(*pending);
            pending.reset();
        }
        kept.push_back(std::move(element));
    }
    if (pending && !kept.empty()) {
        std::string &trail = valueOf(kept.back()).trail_;
        if (close) {
            const std::string_view leadEnd = *pending ? lineEndOf(**pending) : std::string_view();
            const std::string_view closeEnd = lineEndOf(*close);
            // An earlier version gave the new last line's end to the last line it added and began
            // the lines it added with its own line end: the removed elements' line end tells which
            // of the two was the user's.
            const bool addedFirst = leadEnd == removedLineEnd && closeEnd != removedLineEnd;
            if (!leadEnd.empty() && !closeEnd.empty() && !addedFirst) {
                const std::size_t at = close->find_first_of("\r\n");
                close->replace(at, closeEnd.size(), leadEnd);
            }
            close->insert(0, trail);
        }
        trail.clear();
    }
    elements = std::move(kept);
    return removed;
}

template <typename Element>
void EditableJson::makeRoomAtEnd(std::vector<Element> &elements, std::optional<std::string> &close) {
    // An element added after the last one follows it on its line, its comma put after any blanks
    // that end that line; the line end and the closing bracket's indentation stay after the new one.
    if (elements.empty() || !close || !hasLineBreak(*close)) {
        return;
    }
    const std::size_t blanks = close->find_first_of("\r\n");
    valueOf(elements.back()).trail_ += close->substr(0, blanks);
    close->erase(0, blanks);
}

void EditableJson::set(std::string_view name, EditableJson value) {
    if (EditableJson *found = find(name)) {
        value.lead_ = std::move(found->lead_);
        value.trail_ = std::move(found->trail_);
        *found = std::move(value);
        return;
    }
    value.lead_.reset();
    value.trail_.clear();
    makeRoomAtEnd(members_, close_);
    members_.push_back({std::string(name), json(std::string(name)).dump(), std::move(value), std::nullopt});
}

bool EditableJson::erase(std::string_view name) {
    return eraseMembers([&](const Member &m) { return m.name == name; }) > 0;
}

std::size_t EditableJson::eraseMembers(const std::function<bool(const Member &)> &remove) {
    return eraseKeepingLayout(members_, close_, remove);
}

std::size_t EditableJson::eraseItems(const std::function<bool(const EditableJson &)> &remove) {
    return eraseKeepingLayout(items_, close_, remove);
}

void EditableJson::insert(std::size_t index, EditableJson item) {
    item.lead_.reset();
    item.trail_.clear();
    index = std::min(index, items_.size());
    if (index < items_.size() && items_[index].lead_) {
        // The new item takes the place, and the white space, of the one it goes before; that one
        // moves on to stand as the items after the first do.
        item.lead_ = items_[index].lead_;
        if (index == 0) {
            const std::string &first = *items_[0].lead_;
            items_[0].lead_ = items_.size() > 1 && items_[1].lead_ ? *items_[1].lead_
                              : hasLineBreak(first)                ? first
                                                                   : " ";
        }
    }
    if (index == items_.size()) {
        makeRoomAtEnd(items_, close_);
    }
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
}

void EditableJson::replace(std::size_t index, EditableJson item) {
    item.lead_ = std::move(items_.at(index).lead_);
    item.trail_ = std::move(items_[index].trail_);
    items_[index] = std::move(item);
}

std::optional<std::string> EditableJson::spaceWithin() const {
    if (kind_ == Kind::scalar || !members_.empty() || !items_.empty()) {
        return std::nullopt;
    }
    return inner_;
}

void EditableJson::setSpaceWithin(std::string space) {
    inner_ = std::move(space);
}

std::string EditableJson::dump() const {
    static const FileLayout unread;
    const FileLayout &file = file_ ? *file_ : unread;
    std::string out;
    write(out, {file.unit, file.newline, file.comma, file.colon, false});
    return out;
}

std::string EditableJson::document() const {
    return file_ ? lead_.value_or("") + dump() + file_->end : dump() + "\n";
}

bool EditableJson::isMade() const {
    // What the file had has its white space; what an edit made, none.
    const std::size_t count = kind_ == Kind::object ? members_.size() : items_.size();
    return kind_ != Kind::scalar && count > 0 &&
           !(kind_ == Kind::object ? members_.front().value.lead_ : items_.front().lead_);
}

bool EditableJson::standsOnOneLine() const {
    if (kind_ == Kind::scalar) {
        return true;
    }
    if (isMade() || (close_ && hasLineBreak(*close_)) || hasLineBreak(inner_)) {
        return false;
    }
    const auto oneLine = [](const EditableJson &value) {
        return !hasLineBreak(value.lead_.value_or("")) && !hasLineBreak(value.trail_) &&
               value.standsOnOneLine();
    };
    return std::all_of(items_.begin(), items_.end(), oneLine) &&
           std::all_of(members_.begin(), members_.end(), [&](const Member &member) {
               return !hasLineBreak(member.colon.value_or("")) && oneLine(member.value);
           });
}

bool EditableJson::besideOneLiners(std::size_t index) const {
    // The nearest item of the file's own that holds something, before it or else after it.
    const auto holdsSomething = [](const EditableJson &item) {
        return item.kind_ != Kind::scalar && item.lead_ && !item.isMade() &&
               !(item.items_.empty() && item.members_.empty());
    };
    for (std::size_t i = index; i-- > 0;) {
        if (holdsSomething(items_[i])) {
            return items_[i].standsOnOneLine();
        }
    }
    for (std::size_t i = index + 1; i < items_.size(); ++i) {
        if (holdsSomething(items_[i])) {
            return items_[i].standsOnOneLine();
        }
    }
    return false;
}

void EditableJson::write(std::string &out, const Style &style) const {
    if (kind_ == Kind::scalar) {
        out += text_;
        return;
    }
    const bool isObject = kind_ == Kind::object;
    const std::size_t count = isObject ? members_.size() : items_.size();
    out += isObject ? '{' : '[';
    if (count == 0) {
        out += inner_;
        out += isObject ? '}' : ']';
        return;
    }
    const auto elementAt = [&](std::size_t i) -> const EditableJson & {
        return isObject ? members_[i].value : items_[i];
    };
    // What an edit adds inside this container is written as the container writes its own.
    Style within = style;
    for (std::size_t i = 0; i < count; ++i) {
        const std::optional<std::string> &lead = elementAt(i).lead_;
        if (i > 0 && lead && !hasLineBreak(*lead)) {
            within.comma = *lead;
        }
        if (isObject && members_[i].colon && !hasLineBreak(*members_[i].colon)) {
            within.colon = *members_[i].colon;
        }
    }
    // Where the container closes on the line of its last element, or is written on one line where
    // its parent is, what an edit adds goes on that line. Elsewhere it goes on lines of its own,
    // each ending as the file's first line does, after the line end of the line before them, which
    // stays that line's own: the line of the file's last element, or the line on which an empty
    // container of the file's opens. An empty container that closed on the line it opens on keeps
    // the white space between its brackets there and has its closing bracket moved below.
    const bool adds =
        !close_ || std::any_of(items_.begin(), items_.end(), [](const auto &i) { return !i.lead_; }) ||
        std::any_of(members_.begin(), members_.end(), [](const auto &m) { return !m.value.lead_; });
    const std::string lineIndent = adds ? lineIndentOf(out) : std::string();
    std::string lead;
    if (adds) {
        lead = isObject ? leadAmong(members_, lineIndent, style) : leadAmong(items_, lineIndent, style);
    }
    bool oneLine = false;
    std::string close;
    // Before the first element an edit added, where that differs from `lead`.
    std::string firstLead;
    if (close_) {
        oneLine = !hasLineBreak(*close_);
        close = *close_;
        if (adds && !oneLine && hasLineBreak(lead)) {
            const std::size_t ownEnd = firstLineEnd(*close_);
            firstLead = close_->substr(0, ownEnd).append(afterFirstLine(lead));
            close = std::string(style.newline).append(close_->substr(ownEnd));
        }
    } else if (style.oneLine && !hasLineBreak(inner_)) {
        oneLine = true;
        close = inner_;
    } else if (hasLineBreak(inner_)) {
        const std::size_t ownEnd = firstLineEnd(inner_);
        firstLead = inner_.substr(0, ownEnd).append(afterFirstLine(lead));
        close = std::string(style.newline).append(inner_.substr(ownEnd));
    } else {
        firstLead = inner_ + lead;
        close = std::string(style.newline).append(lineIndent);
    }
    bool firstAdded = true;
    for (std::size_t i = 0; i < count; ++i) {
        const EditableJson &value = elementAt(i);
        std::string_view before;
        if (value.lead_) {
            before = *value.lead_;
        } else if (oneLine) {
            before = i == 0 ? std::string_view() : within.comma;
        } else {
            before = firstAdded && !firstLead.empty() ? firstLead : lead;
            firstAdded = false;
        }
        out += before;
        if (isObject) {
            out += members_[i].written;
            out += members_[i].colon ? *members_[i].colon : within.colon;
        }
        Style inside = within;
        inside.oneLine =
            oneLine || !hasLineBreak(before) || (!isObject && value.isMade() && besideOneLiners(i));
        value.write(out, inside);
        if (i + 1 < count) {
            out += value.trail_;
            out += ',';
        }
    }
    out += close;
    out += isObject ? '}' : ']';
}

} // namespace pelimor
