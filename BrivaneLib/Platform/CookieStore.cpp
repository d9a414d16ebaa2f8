/*
 * Parses each request URL to a lowercased host with GLib and keeps cookies per host, one value per
 * name. The header is built from that host's pairs and handed back through the main queue.
 */
#include "CookieStore.h"

#include <glib.h>

#include "MainQueue.h"

namespace brv::platform {
namespace {

std::string hostOf(const std::string& url) {
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    // An unparsable URL, or one without a host, maps to the empty host.
    if (!uri) return {};
    const char* host = g_uri_get_host(uri);
    std::string out = host ? host : "";
    g_uri_unref(uri);
    for (char& c : out) c = g_ascii_tolower(c);
    return out;
}

std::string trimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

}  // namespace

void MemoryCookieStore::cookieHeaderForURL(const std::string& url,
                                           std::function<void(std::string)> done) {
    std::string header;
    auto it = byHost_.find(hostOf(url));
    if (it != byHost_.end()) {
        // Because of std::map order, the pairs come out sorted by name, as in 'a=1; b=2'.
        for (const auto& [name, value] : it->second) {
            if (!header.empty()) header += "; ";
            header += name + "=" + value;
        }
    }
    // Answered on a later turn, as a real store does.
    MainQueue::async([done = std::move(done), header = std::move(header)] { done(header); });
}

void MemoryCookieStore::storeCookies(const std::string& url,
                                     const std::vector<std::string>& setCookieFields) {
    const std::string host = hostOf(url);
    for (const auto& field : setCookieFields) {
        // Only the text before the first ';' counts, so 'sid = abc; Path=/' stores sid=abc for the
        // URL's host.
        const std::string pair = field.substr(0, field.find(';'));
        const auto equals = pair.find('=');
        if (equals == std::string::npos) continue;
        setCookie(host, trimmed(pair.substr(0, equals)), trimmed(pair.substr(equals + 1)));
    }
}

void MemoryCookieStore::setCookie(const std::string& host, const std::string& name,
                                  const std::string& value) {
    // A repeated name overwrites the earlier value; an empty name is dropped.
    if (!name.empty()) byHost_[host][name] = value;
}

}  // namespace brv::platform
