#pragma once
// Reads a hook request's body once, where it lies, and builds only the members the payload
// interpreter looks at.
//
// An agent may post a tool's whole output or a file's whole content (a megabyte), of which the
// interpreter reads a few short texts. Building the whole document first would make every string of
// it, a character at a time. Here every byte is still checked exactly as the JSON library checks it
// (a body the library refuses counts as an empty payload here too), but the values of members the
// interpreter never reads are only stepped over.

#include <nlohmann/json.hpp>

#include <string_view>

namespace pelimor {

struct HookPayloadReader {
    /// The payload object of `body` holding only the members the interpreter reads (inside objects
    /// it reads from too: the tool's input, the tool call, the error, the reported tasks); the empty
    /// object when `body` is not a JSON object or not JSON at all. Members appear with the values the
    /// JSON library would give them, the last of repeated names winning; a list element the
    /// interpreter only asks the type of may stand as null when it is no object.
    static nlohmann::json interpreterMembers(std::string_view body);

    /// Whether `body` is one JSON text exactly as the JSON library accepts it.
    static bool isJSON(std::string_view body);
};

} // namespace pelimor
