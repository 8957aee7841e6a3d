#include "PelimorCore/HTTPRequestReader.h"

#include <algorithm>

namespace pelimor {

std::span<char> HTTPRequestReader::bodyRoom() {
    if (stage != Stage::body) {
        return {};
    }
    return std::span<char>(collected).subspan(filled);
}

std::optional<HTTPRequest> HTTPRequestReader::bodyWritten(std::size_t count) {
    receivedBytes += count;
    filled += std::min(count, collected.size() - filled);
    return finishBodyIfWhole();
}

std::optional<HTTPRequest> HTTPRequestReader::finishBodyIfWhole() {
    if (filled < collected.size()) {
        return std::nullopt;
    }
    stage = Stage::done;
    HTTPRequest request = std::move(head->request);
    request.body = std::move(collected);
    head.reset();
    return request;
}

std::optional<HTTPRequest> HTTPRequestReader::append(std::string_view bytes) {
    receivedBytes += bytes.size();
    if (stage == Stage::body) {
        const std::size_t taken = std::min(bytes.size(), collected.size() - filled);
        bytes.copy(collected.data() + filled, taken);
        filled += taken;
        return finishBodyIfWhole();
    }
    if (stage != Stage::head) {
        return std::nullopt;
    }

    // A request that arrives in one read, as nearly every hook request does, is parsed where it
    // lies, without a copy.
    std::string_view all = bytes;
    if (!collected.empty()) {
        collected.append(bytes);
        all = collected;
    }
    const std::size_t headEnd = all.find("\r\n\r\n", searchedUpTo > 3 ? searchedUpTo - 3 : 0);
    if (headEnd == std::string_view::npos) {
        searchedUpTo = all.size();
        if (collected.empty()) {
            collected.assign(bytes);
        }
        return std::nullopt;
    }
    head = HTTPRequest::parseHead(all.substr(0, headEnd), maxBody);
    if (!head) {
        // The head never changes, so no later byte can make a request of it.
        stage = Stage::refused;
        std::string().swap(collected);
        return std::nullopt;
    }
    const std::string_view rest = all.substr(headEnd + 4);
    if (rest.size() >= head->bodyLength) {
        stage = Stage::done;
        HTTPRequest request = std::move(head->request);
        request.body = rest.substr(0, head->bodyLength);
        head.reset();
        std::string().swap(collected);
        return request;
    }
    // Only the body is kept from here on, in a buffer of its whole length made once; `rest` may point
    // into `collected`, so it is copied out first.
    std::string body(head->bodyLength, '\0');
    rest.copy(body.data(), rest.size());
    filled = rest.size();
    collected = std::move(body);
    stage = Stage::body;
    return std::nullopt;
}

} // namespace pelimor
