#pragma once
// One connection's request, read by read. The head is parsed once, when the blank line that ends it
// arrives; from then on a read only adds body bytes. Parsing again on every read would let a client
// that sends a large head and then its body a byte at a time cost the listener a full parse per
// byte, stalling every other connection on its one thread.

#include "PelimorCore/HTTPRequest.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pelimor {

class HTTPRequestReader {
public:
    explicit HTTPRequestReader(std::size_t maxBody) : maxBody(maxBody) {}

    /// Adds the bytes of one read. Gives the request once the bytes so far complete it, exactly as
    /// `HTTPRequest::parse` of all of them would; none before, none for a head that can never make
    /// a valid request, and none after the request has been given.
    std::optional<HTTPRequest> append(std::string_view bytes);

private:
    std::optional<HTTPRequest> finishBodyIfWhole();

public:
    /// Every byte added so far, counted whether or not it was kept.
    std::size_t received() const { return receivedBytes; }

    /// While the body is read: where its next bytes go, so that a read can put them there itself
    /// instead of handing them over to be copied (a body of a megabyte arrives in many reads). Empty
    /// at any other time.
    std::span<char> bodyRoom();
    /// `bodyRoom` has had `count` more bytes written to it: as `append` of those bytes.
    std::optional<HTTPRequest> bodyWritten(std::size_t count);

private:
    enum class Stage { head, body, refused, done };

    std::size_t maxBody;
    Stage stage = Stage::head;
    std::size_t receivedBytes = 0;
    // While reading the head: the bytes so far. While reading the body: the whole body, of which the
    // first `filled` bytes have arrived.
    std::string collected;
    std::size_t filled = 0;
    // How far the head has been searched for its blank line, so each read searches only new bytes.
    std::size_t searchedUpTo = 0;
    // The parsed head while the body is read.
    std::optional<HTTPRequest::Head> head;
};

} // namespace pelimor
