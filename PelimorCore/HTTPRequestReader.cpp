#include "PelimorCore/HTTPRequestReader.h"

#include <algorithm>

namespace pelimor {

std::optional<HTTPRequest> HTTPRequestReader::append(std::string_view bytes) {
    receivedBytes += bytes.size();
    if (stage == Stage::body) {
        collected.append(bytes.substr(0, std::min(bytes.size(), head->bodyLength - collected.size())));
        if (collected.size() < head->bodyLength) {
            return std::nullopt;
        }
        stage = Stage::done;
        HTTPRequest request = std::move(head->request);
        request.body = std::move(collected);
        head.reset();
        return request;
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
    // Only the body is kept from here on; `rest` may point into `collected`, so copy it out first.
    std::string body(rest);
    collected = std::move(body);
    stage = Stage::body;
    return std::nullopt;
}

} // namespace pelimor
