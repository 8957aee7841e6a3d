#include "PelimorCore/EditableJson.h"

#include <algorithm>
#include <stdexcept>

namespace pelimor {
using json = nlohmann::json;

/// Reads text that the JSON library has already accepted, so it only has to find where each value
/// begins and ends; it still refuses what it does not expect rather than guess.
class EditableJson::Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    EditableJson document() {
        EditableJson value = read();
        skipBlanks();
        if (at_ != text_.size()) {
            fail();
        }
        return value;
    }

private:
    [[noreturn]] void fail() const { throw std::invalid_argument("not JSON at byte " + std::to_string(at_)); }

    void skipBlanks() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
            ++at_;
        }
    }

    char peek() {
        skipBlanks();
        if (at_ >= text_.size()) {
            fail();
        }
        return text_[at_];
    }

    void expect(char c) {
        if (peek() != c) {
            fail();
        }
        ++at_;
    }

    /// A string's text from its opening quote to its closing one, both included.
    std::string_view stringText() {
        expect('"');
        const std::size_t start = at_ - 1;
        while (at_ < text_.size() && text_[at_] != '"') {
            at_ += text_[at_] == '\\' ? 2 : 1;
        }
        if (at_ >= text_.size()) {
            fail();
        }
        ++at_;
        return text_.substr(start, at_ - start);
    }

    EditableJson scalar(std::string_view written) {
        EditableJson value;
        value.kind_ = Kind::scalar;
        value.text_ = std::string(written);
        return value;
    }

    EditableJson read() {
        const char c = peek();
        if (c == '{') {
            ++at_;
            EditableJson object;
            if (peek() == '}') {
                ++at_;
                return object;
            }
            while (true) {
                Member member;
                member.written = std::string(stringText());
                member.name = json::parse(member.written).get<std::string>();
                expect(':');
                member.value = read();
                object.members_.push_back(std::move(member));
                if (peek() == ',') {
                    ++at_;
                    continue;
                }
                expect('}');
                return object;
            }
        }
        if (c == '[') {
            ++at_;
            EditableJson array;
            array.kind_ = Kind::array;
            if (peek() == ']') {
                ++at_;
                return array;
            }
            while (true) {
                array.items_.push_back(read());
                if (peek() == ',') {
                    ++at_;
                    continue;
                }
                expect(']');
                return array;
            }
        }
        if (c == '"') {
            return scalar(stringText());
        }
        const std::size_t start = at_;
        while (at_ < text_.size() &&
               (std::string_view("+-.0123456789eEtruefalsn").find(text_[at_]) != std::string_view::npos)) {
            ++at_;
        }
        if (at_ == start) {
            fail();
        }
        return scalar(text_.substr(start, at_ - start));
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

EditableJson EditableJson::parse(std::string_view text) {
    return Reader(text).document();
}

EditableJson EditableJson::from(const json &value) {
    EditableJson made;
    if (value.is_object()) {
        for (const auto &[name, member] : value.items()) {
            made.members_.push_back({name, json(name).dump(), from(member)});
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

bool EditableJson::isListOfObjects() const {
    return isArray() && std::all_of(items_.begin(), items_.end(), [](const auto &i) { return i.isObject(); });
}

json EditableJson::value() const {
    switch (kind_) {
    case Kind::object: {
        json made = json::object();
        for (const Member &member : members_) {
            made[member.name] = member.value.value();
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
        return json::parse(text_);
    }
    return {};
}

EditableJson *EditableJson::find(std::string_view name) {
    const auto found =
        std::find_if(members_.begin(), members_.end(), [&](const Member &m) { return m.name == name; });
    return found == members_.end() ? nullptr : &found->value;
}

const EditableJson *EditableJson::find(std::string_view name) const {
    return const_cast<EditableJson *>(this)->find(name);
}

void EditableJson::set(std::string_view name, EditableJson value) {
    if (EditableJson *found = find(name)) {
        *found = std::move(value);
        return;
    }
    members_.push_back({std::string(name), json(std::string(name)).dump(), std::move(value)});
}

std::string EditableJson::dump() const {
    std::string out;
    write(out, 0);
    return out;
}

void EditableJson::write(std::string &out, int depth) const {
    const std::string inner(static_cast<std::size_t>(depth + 1) * 2, ' ');
    switch (kind_) {
    case Kind::scalar:
        out += text_;
        return;
    case Kind::object:
        if (members_.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        for (std::size_t i = 0; i < members_.size(); ++i) {
            out += inner;
            out += members_[i].written;
            out += ": ";
            members_[i].value.write(out, depth + 1);
            out += i + 1 < members_.size() ? ",\n" : "\n";
        }
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
        out += '}';
        return;
    case Kind::array:
        if (items_.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        for (std::size_t i = 0; i < items_.size(); ++i) {
            out += inner;
            items_[i].write(out, depth + 1);
            out += i + 1 < items_.size() ? ",\n" : "\n";
        }
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
        out += ']';
        return;
    }
}

} // namespace pelimor
