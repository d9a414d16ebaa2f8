/*
 * Keeps scheme handlers in a mutex-guarded map as shared pointers, so load() can copy one out
 * under the lock and call it after releasing it. The response helpers look headers up regardless
 * of case and pull a body source into memory.
 */
#include "URLScheme.h"

#include <strings.h>

#include <optional>

#include "Guarded.h"

namespace brv::platform {

std::optional<std::string> URLSchemeResponse::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (::strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    }
    return std::nullopt;
}

std::vector<std::uint8_t> URLSchemeResponse::readBody() const {
    std::vector<std::uint8_t> out;
    if (!body) return out;
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = body->read(buffer);
        // Stops at the end (0) and also on an error (-1); the bytes read before an error are still
        // returned.
        if (n <= 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

void URLSchemeRegistry::add(const std::string& scheme, URLSchemeHandler handler) {
    std::lock_guard lock(mutex_);
    // Adding a scheme again replaces its handler; a load already holding the old one finishes with
    // it.
    handlers_[scheme] = std::make_shared<const URLSchemeHandler>(std::move(handler));
}

bool URLSchemeRegistry::contains(const std::string& scheme) const {
    std::lock_guard lock(mutex_);
    return handlers_.count(scheme) > 0;
}

URLSchemeResponse URLSchemeRegistry::load(const URLSchemeRequest& request) const {
    std::shared_ptr<const URLSchemeHandler> handler;
    {
        std::lock_guard lock(mutex_);
        // The scheme is the text before the first colon, compared exactly: "brvfile:/a" looks up
        // "brvfile", and a URL with no colon finds no handler.
        const auto colon = request.url.find(':');
        auto it = colon == std::string::npos ? handlers_.end()
                                             : handlers_.find(request.url.substr(0, colon));
        if (it != handlers_.end()) handler = it->second;
    }
    // A default response has status 404 and no body.
    if (!handler) return URLSchemeResponse{};
    // A handler that fails by an exception answers 500; the request is still finished.
    auto answer = guarded("A URL scheme handler",
                          [&] { return std::optional<URLSchemeResponse>((*handler)(request)); });
    if (answer) return std::move(*answer);
    URLSchemeResponse failed;
    failed.statusCode = 500;
    return failed;
}

}  // namespace brv::platform
