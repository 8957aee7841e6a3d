/*
 * Checks three static helpers of HTTPRequest against tables of inputs: parse, which turns a whole
 * buffer into a method, a path, lower-cased headers and exactly Content-Length bytes of body, or
 * gives nothing while the head is incomplete or invalid; isLoopbackHost, which judges a Host
 * value; and agent, which maps a request path to an AgentKind. Each row runs under SCOPED_TRACE so
 * a failure names its row.
 */
#include "PelimorCore/HTTPRequest.h"

#include <gtest/gtest.h>

using namespace pelimor;

namespace {

// The body cap handed to parse, 1048576 bytes; rows that test the cap itself pass a smaller one.
constexpr std::size_t limit = 1048576;

TEST(HTTPRequest, ParsesMethodPathHeadersAndExactlyTheDeclaredBody) {
    // One request carries several tolerances at once: two spaces after the method, a fourth piece
    // after the version, spaces around a header name and value, one header given twice in
    // different case, and a length with a plus sign.
    const auto request = HTTPRequest::parse("POST  /hook/claude HTTP/1.1 extra\r\n"
                                            "Content-Type: application/json\r\n"
                                            "  X-Pelimor-Token :  abc  \r\n"
                                            "Host: 127.0.0.1:47823\r\n"
                                            "host: localhost\r\n"
                                            "Content-Length: +4\r\n\r\n"
                                            "{}\r\nignored",
                                            limit);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->path, "/hook/claude");
    // The same map type as HTTPRequest::headers, since operator== on maps needs identical types;
    // the later Host line replaces the earlier one under the lower-cased name, and "+4" stays as
    // written.
    const std::map<std::string, std::string, std::less<>> headers = {{"content-type", "application/json"},
                                                                     {"x-pelimor-token", "abc"},
                                                                     {"host", "localhost"},
                                                                     {"content-length", "+4"}};
    EXPECT_EQ(request->headers, headers);
    // A length of 4 takes the braces and the CR LF after them, so the text after those four bytes
    // is left out.
    EXPECT_EQ(request->body, "{}\r\n");
}

TEST(HTTPRequest, ReadsHeaderLinesAsTheyAreSplitAtTheFirstColon) {
    // A header line and the single header it should yield, or nullopt when it yields none while
    // the request still parses.
    struct Case {
        const char *line;
        std::optional<std::pair<std::string, std::string>> header;
    };
    // The rows pin down the split: nothing after the colon gives no header, while only spaces give
    // an empty value; colons at the very start are passed over, so ":only-value" has no colon left
    // and yields nothing; a name of only spaces trims to empty and is still kept; later colons
    // stay in the value. The Wide and No-Break rows expect their sequences trimmed like the tab;
    // the Separator row keeps its own.
    const Case cases[] = {
        {"Empty:", std::nullopt},
        {"Spaces:   ", std::pair<std::string, std::string>{"spaces", ""}},
        {"::Leading: colons", std::pair<std::string, std::string>{"leading", "colons"}},
        {"Host: [::1]:80", std::pair<std::string, std::string>{"host", "[::1]:80"}},
        {"Doubled::value", std::pair<std::string, std::string>{"doubled", ":value"}},
        {"no colon at all", std::nullopt},
        {":only-value", std::nullopt},
        {"  : nameless", std::pair<std::string, std::string>{"", "nameless"}},
        {"Tab:\tvalue\t", std::pair<std::string, std::string>{"tab", "value"}},
        {"Wide:\xe2\x80\x83value\xe2\x80\x83", std::pair<std::string, std::string>{"wide", "value"}},
        {"No-Break:\xc2\xa0value\xc2\xa0", std::pair<std::string, std::string>{"no-break", "value"}},
        // Only spaces are trimmed; line ends that are not the CR LF between lines stay in the value.
        {"Lone:\nvalue\r", std::pair<std::string, std::string>{"lone", "\nvalue\r"}},
        {"Vertical\x0b:\x0bvalue\x0c", std::pair<std::string, std::string>{"vertical\x0b", "\x0bvalue\x0c"}},
        // Names are lower-cased as Unicode text: the Kelvin sign becomes "k", a dotted capital I
        // keeps its dot.
        {"X-Pelimor-To\xe2\x84\xaa"
         "en: t",
         std::pair<std::string, std::string>{"x-pelimor-token", "t"}},
        {"\xc4\xb0"
         "D: v",
         std::pair<std::string, std::string>{"i\xcc\x87"
                                             "d",
                                             "v"}},
        {"Separator:\xe2\x80\xa8value",
         std::pair<std::string, std::string>{"separator", "\xe2\x80\xa8value"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // The line sits alone between a minimal request line and the blank line, so any header in
        // the result came from it.
        const auto request =
            HTTPRequest::parse(std::string("GET / HTTP/1.1\r\n") + c.line + "\r\n\r\n", limit);
        ASSERT_TRUE(request);
        if (c.header) {
            EXPECT_EQ(request->headers, (std::map<std::string, std::string, std::less<>>{*c.header}));
        } else {
            EXPECT_TRUE(request->headers.empty());
        }
    }
}

TEST(HTTPRequest, GivesNoRequestUntilCompleteAndValid) {
    struct Case {
        const char *name;
        std::string bytes;
        std::size_t maxBody = limit;
    };
    // The overflowing row is one past the largest signed 64-bit value, so the length must not wrap
    // to a small or negative number; the last row has a complete five-byte body and is refused
    // only by its cap of 4.
    const Case cases[] = {
        {"no blank line yet", "POST /hook/claude HTTP/1.1\r\nContent-Length: 0\r\n"},
        {"body incomplete", "POST /h HTTP/1.1\r\nContent-Length: 3\r\n\r\nab"},
        {"one piece in the request line", "POST\r\n\r\n"},
        {"empty head", "\r\n\r\n"},
        {"head not UTF-8", "POST /h HTTP/1.1\r\nX: \xff\r\n\r\n"},
        {"overlong UTF-8", "POST /h HTTP/1.1\r\nX: \xc0\xaf\r\n\r\n"},
        {"UTF-16 surrogate", "POST /h HTTP/1.1\r\nX: \xed\xa0\x80\r\n\r\n"},
        {"length not a number", "POST /h HTTP/1.1\r\nContent-Length: 1e3\r\n\r\n"},
        {"length empty", "POST /h HTTP/1.1\r\nContent-Length:  \r\n\r\n"},
        {"length only a sign", "POST /h HTTP/1.1\r\nContent-Length: -\r\n\r\n"},
        {"negative length", "POST /h HTTP/1.1\r\nContent-Length: -1\r\n\r\n"},
        {"length overflowing", "POST /h HTTP/1.1\r\nContent-Length: 9223372036854775808\r\n\r\n"},
        {"length above the limit", "POST /h HTTP/1.1\r\nContent-Length: 5\r\n\r\n12345", 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HTTPRequest::parse(c.bytes, c.maxBody), std::nullopt);
    }
    // Boundaries that still parse.
    EXPECT_TRUE(HTTPRequest::parse("POST /h HTTP/1.1\r\nContent-Length: 4\r\n\r\n1234", 4));
    // "-0" is taken as a length of zero, while "-" and "-1" are refused.
    EXPECT_TRUE(HTTPRequest::parse("POST /h HTTP/1.1\r\nContent-Length: -0\r\n\r\n", 4));
    // A request line of two pieces parses; the version is not required.
    EXPECT_TRUE(HTTPRequest::parse("POST /h\r\n\r\n", 4));
    // Well-formed multi-byte sequences pass the same UTF-8 check that refuses the malformed rows
    // above.
    EXPECT_TRUE(HTTPRequest::parse("POST /h HTTP/1.1\r\nX: \xc3\xa9\xf0\x9f\x98\x80\r\n\r\n", 4));
}

TEST(HTTPRequest, TakesAtMostAHundredHeaderLines) {
    // Every line after the request line counts, whether it makes a header or is ignored.
    const auto withLines = [](std::size_t count, std::string_view line) {
        // The Content-Length line is the first of count lines and the loop adds count minus one
        // more, each numbered so none repeats; with "no colon " every added line yields no header
        // yet still counts.
        std::string head = "POST /hook/claude HTTP/1.1\r\nContent-Length: 2";
        for (std::size_t i = 1; i < count; ++i) {
            head += "\r\n";
            head += line;
            head += std::to_string(i);
        }
        return head + "\r\n\r\n{}";
    };
    for (std::string_view line : {"X-Filler: ", "no colon "}) {
        SCOPED_TRACE(line);
        // Exactly maxHeaderLines lines parse with the declared body; one more is refused, and
        // 60000 are refused the same way.
        const auto accepted = HTTPRequest::parse(withLines(HTTPRequest::maxHeaderLines, line), limit);
        ASSERT_TRUE(accepted);
        EXPECT_EQ(accepted->body, "{}");
        EXPECT_EQ(HTTPRequest::parse(withLines(HTTPRequest::maxHeaderLines + 1, line), limit), std::nullopt);
        EXPECT_EQ(HTTPRequest::parse(withLines(60000, line), limit), std::nullopt);
    }
}

TEST(HTTPRequest, RecognisesOnlyLoopbackHostNames) {
    struct Case {
        std::optional<std::string_view> host;
        bool loopback;
    };
    // A missing Host counts as loopback; names match whatever their case; an IPv6 address counts
    // only in brackets; after the name only a colon and a port of digits up to 65535 may follow,
    // so an empty port, six digits or a letter refuse.
    const Case cases[] = {
        {std::nullopt, true},
        {"127.0.0.1", true},
        {"127.0.0.1:47823", true},
        {"LOCALHOST:47823", true},
        {"localhost", true},
        {"[::1]", true},
        {"[::1]:47823", true},
        {":127.0.0.1", false},
        {"::1", false},
        {"", false},
        {"[]", false},
        {"example.test", false},
        {"127.0.0.2", false},
        {"localhost.", false},
        {"[::2]:47823", false},
        {"127.0.0.1.evil", false},
        {"[127.0.0.1]", false},
        {"[", false},
        {"localhost@evil", false},
        // Only a port may follow the name.
        {"[::1]evil.test", false},
        {"localhost:80@evil.test", false},
        {"127.0.0.1:", false},
        {"127.0.0.1:123456", false},
        {"localhost:8o", false},
        {"127.0.0.1:65535", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.host.value_or("(none)")));
        EXPECT_EQ(HTTPRequest::isLoopbackHost(c.host), c.loopback);
    }
}

TEST(HTTPRequest, NamesTheAgentOfAHookPath) {
    struct Case {
        std::string_view path;
        std::optional<AgentKind> agent;
    };
    // A trailing slash, doubled slashes and a query after the agent name are tolerated; the agent
    // name is matched with case and an unknown or miscased one gives AgentKind::other, while a
    // miscased hook segment, a deeper path or a "?" before the agent segment gives none.
    const Case cases[] = {
        {"/hook/claude", AgentKind::claude},
        {"/hook/claude/", AgentKind::claude},
        {"//hook//claude", AgentKind::claude},
        {"/hook/claude?x=1", AgentKind::claude},
        {"/hook/continue", AgentKind::continueCLI},
        {"/hook/nosuchagent", AgentKind::other},
        {"/hook/Claude", AgentKind::other},
        {"/hook/other", AgentKind::other},
        {"?/hook/codex", AgentKind::codex},
        {"/check", std::nullopt},
        {"/hook", std::nullopt},
        {"/hook/claude/x", std::nullopt},
        {"/Hook/claude", std::nullopt},
        {"/hook?/claude", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(HTTPRequest::agent(c.path), c.agent);
    }
}

} // namespace
