#include "PelimorCore/EditableJson.h"
#include "tests/core/KeptLines.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace pelimor;
using json = nlohmann::json;

// Written in the editor's own layout, a value comes back byte for byte: key order, the texts of
// numbers, strings and keys, escapes and empty containers all as they were.
TEST(EditableJsonTest, ATextInItsOwnLayoutComesBackByteForByte) {
    const char *const texts[] = {
        "{}",
        "[]",
        "{\n  \"z\": 1,\n  \"a\": 2,\n  \"m\": 3\n}",
        "{\n  \"n\": [\n    1.10,\n    1e2,\n    1E+2,\n    -0.0,\n    0.1e-5,\n    1e400,\n    "
        "123456789012345678901234567890\n  ]\n}",
        "{\n  \"s\": \"\\u00e9t\\u00e9 \\/ \\ud83d\\ude00 \\\" \\\\ \\b\\f\\n\\r\\t\",\n  \"caf\\u00e9\": "
        "\"é\"\n}",
        "{\n  \"empty\": {},\n  \"list\": [],\n  \"nested\": [\n    {},\n    []\n  ]\n}",
        "{\n  \"t\": true,\n  \"f\": false,\n  \"n\": null\n}",
        "\"just a string\"",
        "-12.5e-3",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(EditableJson::parse(text).dump(), text);
    }
    // Any other layout just the same, and the file's white space around the value with it.
    const std::string other = " {\"b\":[1,{ }],\r\n\t\"a\" :1.0 ,\"c\":[ ]} \n";
    EXPECT_EQ(EditableJson::parse(other).dump(), "{\"b\":[1,{ }],\r\n\t\"a\" :1.0 ,\"c\":[ ]}");
    EXPECT_EQ(EditableJson::parse(other).document(), other);
    EXPECT_EQ(EditableJson::from(json{{"a", 1}}).document(), "{\n  \"a\": 1\n}\n");
}

// What an edit adds stands as its neighbours do, indented as the file indents, with the file's own line
// ends, and splits no line: where a container closes on the line of its last element, what is added
// goes on that line. What an edit removes takes its white space along, so that adding and removing
// again gives the text back.
TEST(EditableJsonTest, AddedElementsFollowTheirNeighboursAndRemovingThemGivesTheTextBack) {
    const json added = {{"k", json::array({1})}};
    const struct {
        const char *name;
        std::string text;
        std::string withMember; // "new" appended to the top, then an item put last in "list"
    } cases[] = {
        {"one line", R"({"a": 1, "list": [{"x": 1}]})",
         R"({"a": 1, "list": [{"x": 1}, {"k": [1]}], "new": {"k": [1]}})"},
        {"four spaces",
         "{\n    \"a\": 1,\n    \"list\": [\n        {\n            \"x\": 1\n        }\n    ]\n}",
         "{\n    \"a\": 1,\n    \"list\": [\n        {\n            \"x\": 1\n        },\n        {\n"
         "            \"k\": [\n                1\n            ]\n        }\n    ],\n    \"new\": {\n"
         "        \"k\": [\n            1\n        ]\n    }\n}"},
        {"Windows line ends, beside items each on one line",
         "{\r\n  \"a\": 1,\r\n  \"list\": [\r\n    {\"x\": 1}\r\n  ]\r\n}",
         "{\r\n  \"a\": 1,\r\n  \"list\": [\r\n    {\"x\": 1},\r\n    {\"k\": [1]}\r\n  ],\r\n  \"new\": "
         "{\r\n"
         "    \"k\": [\r\n      1\r\n    ]\r\n  }\r\n}"},
        {"mixed line ends, the first a Windows one",
         "{\r\n  \"a\": 1,\n  \"list\": [\n    {\"x\": 1}\n  ]\n}",
         "{\r\n  \"a\": 1,\n  \"list\": [\n    {\"x\": 1},\n    {\"k\": [1]}\r\n  ],\n  \"new\": {\r\n"
         "    \"k\": [\r\n      1\r\n    ]\r\n  }\r\n}"},
        {"a list closing on its last line", "{\n  \"list\": [{\n    \"x\": 1\n  }]\n}",
         "{\n  \"list\": [{\n    \"x\": 1\n  }, {\"k\": [1]}],\n  \"new\": {\n    \"k\": [\n      1\n    ]\n "
         " }\n}"},
        {"blanks ending a line", "{\n  \"list\": [\n    {\"x\": 1}  \n  ]  \n}",
         "{\n  \"list\": [\n    {\"x\": 1}  ,\n    {\"k\": [1]}\n  ]  ,\n  \"new\": {\n    \"k\": [\n      "
         "1\n"
         "    ]\n  }\n}"},
        {"compact", R"({"a":1,"list":[]})", R"({"a":1,"list":[{"k":[1]}],"new":{"k":[1]}})"},
        {"an empty list on lines of its own", "{\n  \"list\": [\n\n  ]\n}",
         "{\n  \"list\": [\n    {\n      \"k\": [\n        1\n      ]\n    }\n\n  ],\n  \"new\": {\n"
         "    \"k\": [\n      1\n    ]\n  }\n}"},
        {"an empty list on one line with blanks inside", "{\n  \"list\": [ \t ]\n}",
         "{\n  \"list\": [ \t \n    {\n      \"k\": [\n        1\n      ]\n    }\n  ],\n  \"new\": {\n"
         "    \"k\": [\n      1\n    ]\n  }\n}"},
        {"an empty object with a space", "{ }", "{ \n  \"new\": {\n    \"k\": [\n      1\n    ]\n  }\n}"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditableJson top = EditableJson::parse(c.text);
        top.set("new", EditableJson::from(added));
        if (EditableJson *list = top.find("list")) {
            list->insert(list->items().size(), EditableJson::from(added));
        }
        EXPECT_EQ(top.dump(), c.withMember);
        EXPECT_TRUE(top.erase("new"));
        if (EditableJson *list = top.find("list")) {
            EXPECT_EQ(list->eraseItems([](const EditableJson &item) { return item.find("k") != nullptr; }),
                      1u);
        }
        EXPECT_EQ(top.dump(), c.text);
    }
    // An item put first takes the first one's place, on its line.
    EditableJson list = EditableJson::parse(R"([{"x": 1}])");
    list.insert(0, EditableJson::from(added));
    EXPECT_EQ(list.dump(), R"([{"k": [1]}, {"x": 1}])");
    // A member replaced where it stands keeps its place and the white space around it; so does an
    // item.
    EditableJson top = EditableJson::parse("{\n\t\"a\": 1,\n\t\"b\": [\n\t\t2,\n\t\t3\n\t]\n}");
    top.set("a", EditableJson::from(3));
    top.find("b")->replace(0, EditableJson::from(json::array({4})));
    EXPECT_EQ(top.dump(), "{\n\t\"a\": 3,\n\t\"b\": [\n\t\t[\n\t\t\t4\n\t\t],\n\t\t3\n\t]\n}");
}

// Every line of the file keeps its bytes and its own line end while elements are added, in a file of
// mixed line ends too: the added lines come after the line end of the line before them and end as the
// file's first line does; an empty container on one line keeps the blanks between its brackets on its
// line. Read back and with the added elements removed, the text is as it was, whichever line end the
// file's first line has; so is a file laid out by an earlier version, which gave the last line of the
// user's line end to the last line it added.
TEST(EditableJsonTest, EveryLineKeepsItsBytesAndItsOwnEndWhileElementsAreAdded) {
    const json added = {{"k", json::array({1})}};
    const struct {
        const char *name;
        std::string text;
        std::string withMember; // "new" appended to the top, then an item put last in "list"
    } cases[] = {
        {"the line before the closing bracket ends otherwise than the first",
         "{\n  \"theme\": \"dark\"\r\n}\n",
         "{\n  \"theme\": \"dark\",\r\n  \"new\": {\n    \"k\": [\n      1\n    ]\n  }\n}"},
        {"a blank line before the closing bracket", "{\r\n  \"list\": [\r\n    1\n\r\n  ]\n\n}",
         "{\r\n  \"list\": [\r\n    1,\n    {\r\n      \"k\": [\r\n        1\r\n      ]\r\n    }\r\n\r\n"
         "  ],\n  \"new\": {\r\n    \"k\": [\r\n      1\r\n    ]\r\n  }\r\n\n}"},
        {"an empty list over lines of both kinds", "{\n  \"list\": [ \r\n\r\n  ]\r\n}",
         "{\n  \"list\": [ \r\n    {\n      \"k\": [\n        1\n      ]\n    }\n\r\n  ],\r\n  \"new\": "
         "{\n    \"k\": [\n      1\n    ]\n  }\n}"},
        {"an empty list on one line with blanks inside, Windows line ends",
         "{\r\n  \"list\": [\t ],\r\n  \"b\": 1\r\n}",
         "{\r\n  \"list\": [\t \r\n    {\r\n      \"k\": [\r\n        1\r\n      ]\r\n    }\r\n  ],\r\n"
         "  \"b\": 1,\r\n  \"new\": {\r\n    \"k\": [\r\n      1\r\n    ]\r\n  }\r\n}"},
        {"an empty list in a list on one line", "{\n  \"list\": [ ],\n  \"b\": [[ \t ], 1]\n}",
         "{\n  \"list\": [ \n    {\n      \"k\": [\n        1\n      ]\n    }\n  ],\n  \"b\": [[ \t ], 1],\n"
         "  \"new\": {\n    \"k\": [\n      1\n    ]\n  }\n}"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditableJson top = EditableJson::parse(c.text);
        EditableJson *list = top.find("list");
        const std::optional<std::string> listSpace = list ? list->spaceWithin() : std::nullopt;
        top.set("new", EditableJson::from(added));
        if ((list = top.find("list"))) {
            list->insert(list->items().size(), EditableJson::from(added));
        }
        EXPECT_EQ(top.dump(), c.withMember);
        EXPECT_EQ(pelimor::testing::linesNotKept(c.text, top.document()), std::vector<std::string>())
            << top.document();

        // Read back, as a later run reads the file, and taken out again.
        EditableJson again = EditableJson::parse(top.document());
        EXPECT_TRUE(again.erase("new"));
        if ((list = again.find("list"))) {
            EXPECT_EQ(list->eraseItems([](const EditableJson &item) { return item.find("k") != nullptr; }),
                      1u);
            if (listSpace) {
                list->setSpaceWithin(*listSpace); // as the installer's record gives it back
            }
        }
        EXPECT_EQ(again.document(), c.text);
    }

    // Laid out by an earlier version: the user's line end after the lines added.
    EditableJson earlier =
        EditableJson::parse("{\r\n  \"theme\": \"dark\",\r\n  \"new\": {\r\n    \"k\": [\r\n"
                            "      1\r\n    ]\r\n  }\n}\n");
    EXPECT_TRUE(earlier.erase("new"));
    EXPECT_EQ(earlier.document(), "{\r\n  \"theme\": \"dark\"\n}\n");
}

TEST(EditableJsonTest, EditsKeepTheRestAndAreWrittenInTheLibrarysForm) {
    EditableJson top = EditableJson::parse(R"({"b": 1.50, "a": {}, "c": []})");
    top.set("a", EditableJson::from(json{{"x/y", 1.5}}));
    top.set("d", EditableJson::from("é"));
    EXPECT_TRUE(top.erase("c"));
    EXPECT_FALSE(top.erase("c"));
    EXPECT_EQ(top.dump(), "{\"b\": 1.50, \"a\": {\"x/y\": 1.5}, \"d\": \"é\"}");
    EXPECT_EQ(top.find("b")->text(), "1.50");
    EXPECT_EQ(top.find("nothing"), nullptr);
}

// Looked at through the JSON library, values read as the library would have them; what it cannot
// hold comes nearest.
TEST(EditableJsonTest, ValuesReadAsTheLibraryHoldsThem) {
    const struct {
        const char *text;
        json value;
    } cases[] = {
        {R"({"caf\u00e9": "\u00e9\ud83d\ude00"})", json{{"café", "é😀"}}},
        {R"("\ud800 lone")", "\xEF\xBF\xBD lone"},
        {"18446744073709551615", 18446744073709551615u},
        {"-9223372036854775808", INT64_MIN},
        {"123456789012345678901234567890", 1.2345678901234568e29},
        {"1E+2", 100.0},
        {"-1e-400", -0.0},
        {"[true, null]", json::array({true, nullptr})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(EditableJson::parse(c.text).value(), c.value);
    }
    EXPECT_TRUE(std::isinf(EditableJson::parse("1e400").value().get<double>()));
    // Two keys apart only in an unpaired surrogate stay two keys.
    EXPECT_EQ(EditableJson::parse(R"({"\ud800": 1, "\udc00": 2})").members().size(), 2u);
}

TEST(EditableJsonTest, AnythingButStrictJsonIsRefusedWithWhereAndWhy) {
    using Reason = EditableJson::ParseError::Reason;
    const struct {
        std::string text;
        Reason reason;
        std::size_t offset;
    } cases[] = {
        {std::string("{}\0", 3), Reason::syntax, 2},
        {std::string("{\"a\": \"b\0\"}", 10), Reason::syntax, 8},
        {"", Reason::syntax, 0},
        {" \n", Reason::syntax, 2},
        {"{} {}", Reason::syntax, 3},
        {"{\"a\": 1,}", Reason::syntax, 8},
        {"// note\n{}", Reason::syntax, 0},
        {"{'a': 1}", Reason::syntax, 1},
        {"{\"a\": 01}", Reason::syntax, 7},
        {"{\"a\": 1.}", Reason::syntax, 8},
        {"{\"a\": .5}", Reason::syntax, 6},
        {"{\"a\": +1}", Reason::syntax, 6},
        {"{\"a\": 1e}", Reason::syntax, 8},
        {"{\"a\": nul}", Reason::syntax, 6},
        {"{\"a\": \"\\x\"}", Reason::syntax, 8},
        {"{\"a\": \"\\u12g4\"}", Reason::syntax, 11},
        {"{\"a\": \"tab\there\"}", Reason::syntax, 10},
        {"{\"a\": \"\xff\"}", Reason::syntax, 7},
        {"{\"a\": \"\xC0\xAF\"}", Reason::syntax, 7},     // an overlong slash
        {"{\"a\": \"\xED\xA0\x80\"}", Reason::syntax, 8}, // a surrogate in UTF-8
        {"{\"a\": \"\xE2\x82\"}", Reason::syntax, 9},     // cut short
        {"\xEF\xBB\xBF{}", Reason::syntax, 0},            // the caller strips a byte-order mark
        {"{\"a\": 1, \"a\": 2}", Reason::duplicateKey, 9},
        {"{\"\\u0061\": 1, \"a\": 2}", Reason::duplicateKey, 14},
        {std::string(513, '[') + std::string(513, ']'), Reason::tooDeep, 512},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        try {
            EditableJson::parse(c.text);
            ADD_FAILURE() << "taken";
        } catch (const EditableJson::ParseError &error) {
            EXPECT_EQ(error.reason, c.reason);
            EXPECT_EQ(error.offset, c.offset);
        }
    }
    // The deepest nesting taken.
    EXPECT_NO_THROW(EditableJson::parse(std::string(512, '[') + std::string(512, ']')));
}
