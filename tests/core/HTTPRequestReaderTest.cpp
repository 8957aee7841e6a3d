#include "PelimorCore/HTTPRequestReader.h"

#include <gtest/gtest.h>

using namespace pelimor;

namespace {

constexpr std::size_t limit = 1048576;

// A body holding a blank line and bytes that are no text, as a body may.
constexpr char bodyBytes[] = "{\"a\":\"\r\n\r\nx\",\"b\":\"\xff\0\"}";
const std::string hookBody(bodyBytes, sizeof bodyBytes - 1);
const std::string hookRequest = "POST /hook/claude HTTP/1.1\r\nHost: 127.0.0.1:47823\r\n"
                                "X-Pelimor-Token: abc\r\nContent-Length: " +
                                std::to_string(hookBody.size()) + "\r\n\r\n" + hookBody + "trailing";

// What the reader gives when `bytes` arrive in reads of the given sizes (the rest in one last read),
// with how many reads gave a request.
std::pair<std::optional<HTTPRequest>, int> readInPieces(std::string_view bytes,
                                                        std::vector<std::size_t> sizes) {
    HTTPRequestReader reader(limit);
    std::optional<HTTPRequest> result;
    int given = 0;
    const auto add = [&](std::string_view piece) {
        if (std::optional<HTTPRequest> request = reader.append(piece)) {
            result = std::move(request);
            ++given;
        }
    };
    for (std::size_t size : sizes) {
        const std::size_t take = std::min(size, bytes.size());
        add(bytes.substr(0, take));
        bytes.remove_prefix(take);
    }
    add(bytes);
    return {std::move(result), given};
}

TEST(HTTPRequestReader, GivesWhatParseGivesHoweverTheBytesAreCut) {
    const std::string requests[] = {
        hookRequest,
        "GET / HTTP/1.1\r\n\r\n",
        "POST /h HTTP/1.1\r\nContent-Length: 0\r\n\r\nignored",
        "POST /h HTTP/1.1\r\nContent-Length: 5\r\n\r\n12345",
        // Refused heads, and a body that never completes.
        "POST /h HTTP/1.1\r\nContent-Length: -1\r\n\r\n{}",
        "POST /h HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n{}",
        "POST /h HTTP/1.1\r\nContent-Length: 6\r\n\r\n12345",
        "POST /h HTTP/1.1\r\nContent-Length: 6\r\n\r\n\r\n123456", // the body starts with a line end
        "POST\r\n\r\nPOST /h HTTP/1.1\r\n\r\n",
        "POST /h HTTP/1.1\r\nX: \xff\r\n\r\n",
        "POST /h HTTP/1.1\r\nContent-Length: 2\r\n{}",
    };
    for (const std::string &bytes : requests) {
        const std::optional<HTTPRequest> expected = HTTPRequest::parse(bytes, limit);
        // Whole, a byte at a time, and cut at every single place.
        std::vector<std::vector<std::size_t>> cuts = {{}, std::vector<std::size_t>(bytes.size(), 1)};
        for (std::size_t at = 1; at < bytes.size(); ++at) {
            cuts.push_back({at});
        }
        for (const std::vector<std::size_t> &sizes : cuts) {
            SCOPED_TRACE(testing::PrintToString(bytes) + " cut " + testing::PrintToString(sizes));
            const auto [request, given] = readInPieces(bytes, sizes);
            EXPECT_EQ(request, expected);
            EXPECT_EQ(given, expected ? 1 : 0);
        }
    }
}

TEST(HTTPRequestReader, TakesABodyByteByByteAfterACompleteHead) {
    // A large head, at the cap of header lines, then the body one byte per read.
    std::string head = "POST /hook/claude HTTP/1.1\r\nContent-Length: " + std::to_string(hookBody.size());
    for (std::size_t i = 1; i < HTTPRequest::maxHeaderLines; ++i) {
        head += "\r\nX-Filler-" + std::to_string(i) + ": " + std::string(1000, 'f');
    }
    head += "\r\n\r\n";
    const std::string bytes = head + hookBody + "trailing";
    std::vector<std::size_t> sizes = {head.size()};
    sizes.resize(hookBody.size(), 1); // the last body byte comes with the trailing bytes
    const auto [request, given] = readInPieces(bytes, sizes);
    ASSERT_TRUE(request);
    EXPECT_EQ(given, 1);
    EXPECT_EQ(request, HTTPRequest::parse(bytes, limit));
    EXPECT_EQ(request->body, hookBody);
    EXPECT_EQ(request->headers.size(), HTTPRequest::maxHeaderLines);
}

TEST(HTTPRequestReader, CountsEveryByteButKeepsNothingOfARefusedHead) {
    HTTPRequestReader reader(limit);
    std::string head = "POST /hook/claude HTTP/1.1";
    for (std::size_t i = 0; i <= HTTPRequest::maxHeaderLines; ++i) {
        head += "\r\nX: y";
    }
    EXPECT_EQ(reader.append(head + "\r\n\r\n"), std::nullopt);
    // A well-formed request after the refused head does not count as one.
    EXPECT_EQ(reader.append(hookRequest), std::nullopt);
    EXPECT_EQ(reader.received(), head.size() + 4 + hookRequest.size());
}

TEST(HTTPRequestReader, GivesTheRequestOnlyOnce) {
    HTTPRequestReader reader(limit);
    EXPECT_TRUE(reader.append(hookRequest));
    EXPECT_EQ(reader.append(hookRequest), std::nullopt);
}

} // namespace

TEST(HTTPRequestReader, ABodyWrittenStraightIntoItsRoomGivesTheSameRequest) {
    const std::string body = std::string(100000, 'x') + "end";
    const std::string bytes = "POST /hook/claude HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\n\r\n" + body.substr(0, 10);
    HTTPRequestReader reader(1048576);
    EXPECT_TRUE(reader.bodyRoom().empty()) << "no room before the head is read";
    EXPECT_FALSE(reader.append(bytes));
    std::size_t at = 10;
    std::optional<HTTPRequest> request;
    while (!request) {
        const std::span<char> room = reader.bodyRoom();
        ASSERT_EQ(room.size(), body.size() - at);
        const std::size_t count = std::min<std::size_t>(room.size(), 7000);
        body.copy(room.data(), count, at);
        at += count;
        request = reader.bodyWritten(count);
    }
    EXPECT_EQ(request, HTTPRequest::parse(bytes.substr(0, bytes.size() - 10) + body, 1048576));
    EXPECT_EQ(reader.received(), bytes.size() - 10 + body.size());
    EXPECT_TRUE(reader.bodyRoom().empty()) << "none once the request is whole";
}
