/*
 * Runs HTTP(S) and file transfers on one worker thread through a libcurl multi handle, with
 * libcurl loaded at run time, and reports each transfer to its delegate. HTTPClient::start wraps
 * the request and delegate in an HTTPTransfer and posts a job to the worker's inbox. The worker
 * asks the main queue for cookies when the request handles them, then prepares a fresh easy handle
 * for each hop and adds it to the multi handle. libcurl's header, data, read, seek and progress
 * callbacks run on the worker and update the transfer's per-hop state. When curl reports a handle
 * done, done() ends the task with didCancel, didFail or didFinish, or follows a redirect by
 * starting the next hop itself; the inbox and the stop flag are shared under the mutex.
 */
#include "HTTPClient.h"

#include <curl/curl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "CookieStore.h"
#include "Guarded.h"
#include "LoadedLibrary.h"
#include "MainQueue.h"
#include "Platform.h"

namespace brv::platform {
namespace {

// The libcurl functions used here, loaded with the first transfer (see LoadedLibrary.h): libcurl
// brings its TLS, SSH, LDAP and RTMP libraries along.
#define BRV_CURL_FUNCTIONS(X) \
    X(global_init)            \
    X(easy_init)              \
    X(easy_cleanup)           \
    X(easy_setopt)            \
    X(easy_getinfo)           \
    X(easy_strerror)          \
    X(slist_append)           \
    X(slist_free_all)         \
    X(multi_init)             \
    X(multi_cleanup)          \
    X(multi_add_handle)       \
    X(multi_remove_handle)    \
    X(multi_perform)          \
    X(multi_poll)             \
    X(multi_wakeup)           \
    X(multi_info_read)

// One function pointer per name in BRV_CURL_FUNCTIONS; curl() fills the table through openLibrary.
struct CurlLibrary {
#define BRV_CURL_POINTER(name) BRV_LIBRARY_FUNCTION(curl_, name)
    BRV_CURL_FUNCTIONS(BRV_CURL_POINTER)
#undef BRV_CURL_POINTER
};

// Null when the library cannot be loaded (logged once): transfers then fail as they start.
const CurlLibrary* curl() {
    // A function-local static: the library is opened and curl_global_init run on the first call
    // only, and a failed load is not tried again, so every later call returns the same null.
    static const CurlLibrary* const library = []() -> const CurlLibrary* {
        auto loaded = std::make_unique<CurlLibrary>();
#define BRV_CURL_SYMBOL(name) BRV_LIBRARY_SYMBOL(*loaded, curl_, name)
        const LibrarySymbol symbols[] = {BRV_CURL_FUNCTIONS(BRV_CURL_SYMBOL)};
#undef BRV_CURL_SYMBOL
        // On failure the unique_ptr frees the partly filled table; only a complete one is released
        // and kept.
        if (!openLibrary("libcurl.so.4", symbols)) return nullptr;
        // Runs before any easy or multi handle is made, as libcurl requires of its global
        // initialisation.
        loaded->global_init(CURL_GLOBAL_DEFAULT);
        // Kept for as long as the program runs, as the library is.
        return loaded.release();
    }();
    return library;
}

// The reason prepare gives to the delegate for every hop when the library is missing.
constexpr const char* kNoCurl = "HTTP is not available: libcurl could not be loaded";

// ASCII-only case folding, so header names and schemes compare the same in any locale; different
// lengths are unequal before any character is compared.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool isHTTPURL(std::string_view url) {
    return startsWithIgnoringCase(url, "http://") || startsWithIgnoringCase(url, "https://");
}

// Spaces and tabs go at both ends, and CR and LF also at the end, where curl's header lines keep
// their line break: "\t Host: a\r\n" becomes "Host: a".
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// The authority of a URL: what lies between "://" and the path.
std::pair<std::size_t, std::size_t> authorityRange(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return {std::string_view::npos, 0};
    const std::size_t start = scheme + 3;
    const auto end = url.find_first_of("/?#", start);
    return {start, (end == std::string_view::npos ? url.size() : end) - start};
}

std::string hostOf(std::string_view url) {
    auto [start, length] = authorityRange(url);
    if (start == std::string_view::npos) return {};
    std::string_view authority = url.substr(start, length);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    if (!authority.empty() && authority.front() == '[') {
        authority = authority.substr(0, authority.find(']') + 1);
    } else if (auto colon = authority.find(':'); colon != std::string_view::npos) {
        authority = authority.substr(0, colon);
    }
    std::string host(authority);
    for (char& c : host) c = g_ascii_tolower(c);
    return host;
}

// Both deleters go through curl(); prepare only makes an easy handle or a header list after curl()
// has returned a library.
struct EasyDeleter {
    void operator()(CURL* easy) const { curl()->easy_cleanup(easy); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl()->slist_free_all(list); }
};

// The statuses treated as redirects; any other status, 300 and 304 included, goes to the delegate
// as the response.
bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// --- Headers ---

void HTTPHeaders::set(std::string_view name, std::string_view value) {
    // Every field of that name, in any case, is replaced by a single field at the end of the list.
    remove(name);
    fields_.emplace_back(name, value);
}

// Appends to the first field of that name with a bare comma; a new name goes at the end.
void HTTPHeaders::add(std::string_view name, std::string_view value) {
    for (auto& [key, existing] : fields_) {
        if (equalsIgnoringCase(key, name)) {
            existing += ",";
            existing += value;
            return;
        }
    }
    fields_.emplace_back(name, value);
}

// Removes every field whose name matches in any letter case.
void HTTPHeaders::remove(std::string_view name) {
    std::erase_if(fields_,
                  [name](const auto& field) { return equalsIgnoringCase(field.first, name); });
}

// The first field whose name matches in any case.
std::optional<std::string> HTTPHeaders::get(std::string_view name) const {
    for (const auto& [key, value] : fields_) {
        if (equalsIgnoringCase(key, name)) return value;
    }
    return std::nullopt;
}

// --- Files as bodies ---

std::shared_ptr<const HTTPBodyFile> HTTPBodyFile::adopt(int fd) {
    // Takes over fd: when fstat fails or the file is not regular it is closed here, so the caller
    // never closes it afterwards. Size and modification time are recorded for read() to compare.
    struct stat st {};
    if (fd < 0) return nullptr;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<const HTTPBodyFile>(new HTTPBodyFile(
        fd, static_cast<std::size_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec));
}

HTTPBodyFile::HTTPBodyFile(int fd, std::size_t size, std::int64_t mtimeSeconds,
                           long mtimeNanoseconds)
    : fd_(fd), size_(size), mtimeSeconds_(mtimeSeconds), mtimeNanoseconds_(mtimeNanoseconds) {}

HTTPBodyFile::~HTTPBodyFile() {
    ::close(fd_);
}

// Refuses to read when the file's size or modification time differs from what adopt recorded, so a
// file changed since then is not sent. Then reads exactly n bytes at offset, retrying on EINTR; a
// short file (pread giving 0) or any other error fails.
bool HTTPBodyFile::read(std::size_t offset, std::uint8_t* out, std::size_t n) const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || static_cast<std::size_t>(st.st_size) != size_ ||
        st.st_mtim.tv_sec != mtimeSeconds_ || st.st_mtim.tv_nsec != mtimeNanoseconds_) {
        return false;
    }
    std::size_t done = 0;
    while (done < n) {
        // pread leaves the descriptor's file offset alone, so reads at different offsets of the
        // same file do not disturb one another.
        const ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Sums the part sizes; parts of 3 and 5 bytes give 8, and no body gives 0.
std::int64_t HTTPRequest::bodyLength() const {
    std::int64_t total = 0;
    if (body) {
        for (const auto& part : *body) total += static_cast<std::int64_t>(part.size);
    }
    return total;
}

void HTTPTask::cancel() {
    // Only the first call goes on; every later one finds the flag already set.
    if (cancelled_.exchange(true)) return;
    // The task holds the client weakly, so once the client is gone nothing is woken.
    if (auto client = client_.lock()) {
        // Wakes the worker, which ends the task.
        client->start({}, nullptr);
    }
}

// --- One transfer: the hops of one task ---

class HTTPTransfer {
public:
    // Shared with the caller; the callbacks and the worker poll its cancelled flag.
    std::shared_ptr<HTTPTask> task;
    std::shared_ptr<HTTPTaskDelegate> delegate;
    HTTPRequest request;  // the current hop's
    // The URL the task began with; sameHostAsFirst compares every hop with it before certificate
    // checks may be skipped.
    std::string firstURL;
    // Redirects followed so far, compared with request.maxRedirects.
    int redirects = 0;
    // File URLs are accepted on the first hop only.
    bool firstHop = true;

    std::unique_ptr<CURL, EasyDeleter> easy;
    std::unique_ptr<curl_slist, SlistDeleter> headerList;
    // curl writes its detailed message here; done() prefers it to easy_strerror when its first
    // byte is set.
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // Per hop.
    bool isFile = false;
    // From the latest status line; interim responses overwrite it too.
    long status = 0;
    HTTPHeaders responseHeaders;
    // The raw Set-Cookie values of the current response, handed to the cookie store.
    std::vector<std::string> setCookies;
    // Set by a redirect's head: its body bytes are dropped and done() follows the Location.
    bool redirecting = false;
    // Keeps didReceiveResponse to once per hop.
    bool delivered = false;
    // Lets done() tell a stop by the delegate apart from a network error.
    bool stoppedByDelegate = false;
    std::string bodyFailure;  // why a body file could not be read
    // The read position in the body: part index and offset in it, advanced by onRead and set by
    // onSeek.
    std::size_t bodyPart = 0;
    std::size_t bodyOffset = 0;
    // The highest sent byte count reported, so progress is sent only when it grows.
    std::int64_t lastSent = 0;

    // isFile is set again by prepare; bodyFailure and stoppedByDelegate are not cleared, and a hop
    // that sets either ends the task.
    void resetHop() {
        status = 0;
        responseHeaders = {};
        setCookies.clear();
        redirecting = false;
        delivered = false;
        bodyPart = 0;
        bodyOffset = 0;
        lastSent = 0;
    }

    // The URL curl used for this handle, or the request's URL when curl gives none; curl follows
    // no redirects itself, so this is the hop's URL.
    std::string effectiveURL() const {
        char* url = nullptr;
        curl()->easy_getinfo(easy.get(), CURLINFO_EFFECTIVE_URL, &url);
        return url ? url : request.url;
    }

    // File URLs report isHTTP false and status 0. expectedLength is set only without
    // Transfer-Encoding, from a Content-Length that is a whole non-negative decimal: "42" gives
    // 42, while "4x", "-1", "" or a joined "10, 10" leave it unset.
    void deliverResponse() {
        if (delivered) return;
        delivered = true;
        HTTPResponse response;
        response.url = effectiveURL();
        response.isHTTP = !isFile;
        response.status = isFile ? 0 : status;
        response.headers = responseHeaders;
        if (!isFile && !responseHeaders.get("Transfer-Encoding")) {
            if (auto length = responseHeaders.get("Content-Length")) {
                char* end = nullptr;
                // g_ascii_strtoll parses in the C locale, whatever the process locale.
                const long long value = g_ascii_strtoll(length->c_str(), &end, 10);
                if (end && *end == '\0' && !length->empty() && value >= 0) {
                    response.expectedLength = value;
                }
            }
        }
        delegate->didReceiveResponse(response);
    }

    // The head of one response is complete.
    void headComplete() {
        if (status >= 100 && status < 200) return;  // an interim response: the real one follows
        // Cookies are stored for every head that is not interim, redirects included.
        if (request.handleCookies && !setCookies.empty() && hasShared()) {
            // The URL and cookie values are copied into the job, as the next response resets the
            // transfer's fields.
            MainQueue::async([url = effectiveURL(), fields = setCookies] {
                // Checked again on the main thread, as the shared platform may be gone by the time
                // the job runs.
                if (hasShared()) ::brv::platform::shared().cookieStore().storeCookies(url, fields);
            });
        }
        // A redirect status without a Location is delivered as an ordinary response.
        if (isRedirect(status) && responseHeaders.get("Location")) {
            redirecting = true;
            return;
        }
        deliverResponse();
    }

    // curl calls this once per header line, the status line and the blank line included; returning
    // the full length tells curl everything was taken. File transfers ignore header lines.
    static std::size_t onHeader(char* buffer, std::size_t size, std::size_t count, void* self) {
        auto& t = *static_cast<HTTPTransfer*>(self);
        const std::size_t length = size * count;
        if (t.isFile) return length;
        const std::string_view line = trimmed(std::string_view(buffer, length));
        if (line.starts_with("HTTP/")) {
            // A new response (after a 100 Continue, say): nothing of the earlier one carries over.
            t.status = 0;
            t.responseHeaders = {};
            t.setCookies.clear();
            t.redirecting = false;
            const auto space = line.find(' ');
            if (space != std::string_view::npos) {
                // Three characters after the first space: "HTTP/1.1 404 Not Found" gives 404,
                // "HTTP/2 200" gives 200.
                t.status = std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
            }
        } else if (line.empty()) {
            // The blank line ends a head, interim or final.
            t.headComplete();
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            const std::string_view name = trimmed(line.substr(0, colon));
            const std::string_view value = trimmed(line.substr(colon + 1));
            // Each Set-Cookie value is also kept whole in setCookies, apart from the joined
            // header.
            if (equalsIgnoringCase(name, "Set-Cookie")) t.setCookies.emplace_back(value);
            // Repeated names are joined with ", ": "Vary: a" then "Vary: b" gives "a, b".
            if (auto existing = t.responseHeaders.get(name)) {
                t.responseHeaders.set(name, *existing + ", " + std::string(value));
            } else {
                t.responseHeaders.set(name, value);
            }
        }
        return length;
    }

    // CURL_WRITEFUNC_ERROR makes curl end the transfer with an error, which done() sorts out by
    // the cancelled and stoppedByDelegate flags. Delivering first means didReceiveResponse
    // precedes the first data even for file URLs, whose headers are ignored.
    static std::size_t onData(char* buffer, std::size_t size, std::size_t count, void* self) {
        auto& t = *static_cast<HTTPTransfer*>(self);
        const std::size_t length = size * count;
        if (t.task->cancelled()) return CURL_WRITEFUNC_ERROR;
        if (t.redirecting) return length;
        t.deliverResponse();
        if (!t.delegate->didReceiveData({reinterpret_cast<const std::uint8_t*>(buffer), length})) {
            t.stoppedByDelegate = true;
            return CURL_WRITEFUNC_ERROR;
        }
        return length;
    }

    // Fills curl's buffer from the parts in order, crossing part boundaries in one call and
    // skipping empty parts. With parts of 3 and 5 bytes and a 4-byte buffer the calls give 4 (3 +
    // 1), 4, then 0, which tells curl the body has ended.
    static std::size_t onRead(char* buffer, std::size_t size, std::size_t count, void* self) {
        auto& t = *static_cast<HTTPTransfer*>(self);
        if (t.task->cancelled()) return CURL_READFUNC_ABORT;
        // Installed only when request.body is set, so there is a body to read.
        const auto& parts = *t.request.body;
        std::size_t room = size * count;
        std::size_t written = 0;
        while (room > 0 && t.bodyPart < parts.size()) {
            const auto& part = parts[t.bodyPart];
            const std::size_t n = std::min(room, part.size - t.bodyOffset);
            if (n > 0 && part.file) {
                if (!part.file->read(t.bodyOffset,
                                     reinterpret_cast<std::uint8_t*>(buffer) + written, n)) {
                    t.bodyFailure = "The file changed while it was being sent";
                    return CURL_READFUNC_ABORT;
                }
            } else if (n > 0) {
                std::memcpy(buffer + written, part.data + t.bodyOffset, n);
            }
            written += n;
            room -= n;
            t.bodyOffset += n;
            if (t.bodyOffset == part.size) {
                ++t.bodyPart;
                t.bodyOffset = 0;
            }
        }
        return written;
    }

    // Lets curl move to an absolute offset, as it does to send the body again. With parts of 3 and
    // 5 bytes, offset 4 lands in part 1 at 1, offset 8 at the end with nothing left, and offset 9
    // fails.
    static int onSeek(void* self, curl_off_t offset, int origin) {
        auto& t = *static_cast<HTTPTransfer*>(self);
        if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
        t.bodyPart = 0;
        t.bodyOffset = 0;
        auto left = static_cast<std::size_t>(offset);
        const auto& parts = *t.request.body;
        while (t.bodyPart < parts.size() && left >= parts[t.bodyPart].size) {
            left -= parts[t.bodyPart].size;
            ++t.bodyPart;
        }
        if (t.bodyPart == parts.size() && left > 0) return CURL_SEEKFUNC_FAIL;
        t.bodyOffset = left;
        return CURL_SEEKFUNC_OK;
    }

    // A non-zero answer makes curl abort, which is how a cancelled task stops while it waits on
    // the network.
    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
        auto& t = *static_cast<HTTPTransfer*>(self);
        if (t.task->cancelled()) return 1;
        if (t.request.body && sent > t.lastSent) {
            t.lastSent = sent;
            t.delegate->didSendBodyData(sent, t.request.bodyLength());
        }
        return 0;
    }

    // A fresh easy handle for the current hop; false with a reason when it cannot be made.
    bool prepare(const std::string& cookieHeader, std::string& reason) {
        // Clears what the previous hop left before the new handle is set up.
        resetHop();
        const CurlLibrary* lib = curl();
        if (!lib) {
            reason = kNoCurl;
            return false;
        }
        // The previous hop's handle, already removed from the multi handle by done(), is cleaned
        // up by this reset.
        easy.reset(lib->easy_init());
        if (!easy) {
            reason = "Could not create a connection";
            return false;
        }
        CURL* e = easy.get();
        isFile = startsWithIgnoringCase(request.url, "file:");
        // A reference without a scheme names no server (curl would guess one from its text).
        if (!isFile && !isHTTPURL(request.url)) {
            reason = "Unsupported URL";
            return false;
        }
        // A file URL goes only on the first hop and only when the request allows it.
        if (isFile && !(firstHop && request.allowFileURL)) {
            reason = "Unsupported URL";
            return false;
        }
        lib->easy_setopt(e, CURLOPT_URL, request.url.c_str());
        lib->easy_setopt(e, CURLOPT_PROTOCOLS_STR, isFile ? "file" : "http,https");
        lib->easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // curl does not follow redirects; done() follows them hop by hop through followRedirect,
        // which rewrites method, body and credentials.
        lib->easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        // Keeps libcurl from using signals for its timeouts, as it must in a program with several
        // threads.
        lib->easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        // The buffer is a member of the transfer, which outlives the handle it is given to.
        lib->easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer);
        lib->easy_setopt(e, CURLOPT_BUFFERSIZE, 131072L);
        lib->easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, 131072L);
        // A server that stops sending for a minute has gone: the transfer fails instead of hanging.
        lib->easy_setopt(e, CURLOPT_CONNECTTIMEOUT, 60L);
        lib->easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        lib->easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 60L);
        // Callbacks run behind the error boundary; a failed one (0 written) ends the transfer.
        lib->easy_setopt(e, CURLOPT_HEADERFUNCTION,
                         guardedCallback(callable<&HTTPTransfer::onHeader>));
        // curl keeps this pointer; running_ holds the transfer for as long as the handle is in the
        // multi handle.
        lib->easy_setopt(e, CURLOPT_HEADERDATA, this);
        lib->easy_setopt(e, CURLOPT_WRITEFUNCTION,
                         guardedCallback(callable<&HTTPTransfer::onData>));
        lib->easy_setopt(e, CURLOPT_WRITEDATA, this);
        lib->easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        // An exception in onProgress answers 1, which aborts the transfer like a cancel.
        lib->easy_setopt(e, CURLOPT_XFERINFOFUNCTION,
                         guardedCallbackOr<1>(callable<&HTTPTransfer::onProgress>));
        lib->easy_setopt(e, CURLOPT_XFERINFODATA, this);
        // Certificate checks are skipped only when the request asks and this hop's host is the
        // first URL's.
        if (request.trustAllHosts && sameHostAsFirst()) {
            lib->easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
            lib->easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
        }

        if (request.method == "GET") {
            lib->easy_setopt(e, CURLOPT_HTTPGET, 1L);
        } else if (request.method == "HEAD") {
            // HEAD asks for the head only, with no body read.
            lib->easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else {
            lib->easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        if (request.body && request.method != "GET" && request.method != "HEAD") {
            // The length is known: the body goes with a Content-Length, never chunked.
            lib->easy_setopt(e, CURLOPT_UPLOAD, 1L);
            lib->easy_setopt(e, CURLOPT_INFILESIZE_LARGE,
                             static_cast<curl_off_t>(request.bodyLength()));
            // An exception answers abort rather than the default 0, which curl would take as the
            // end of the body.
            lib->easy_setopt(
                e, CURLOPT_READFUNCTION,
                guardedCallbackOr<CURL_READFUNC_ABORT>(callable<&HTTPTransfer::onRead>));
            lib->easy_setopt(e, CURLOPT_READDATA, this);
            // An exception answers failure rather than 0, which means a successful seek.
            lib->easy_setopt(
                e, CURLOPT_SEEKFUNCTION,
                guardedCallbackOr<CURL_SEEKFUNC_FAIL>(callable<&HTTPTransfer::onSeek>));
            lib->easy_setopt(e, CURLOPT_SEEKDATA, this);
        }

        curl_slist* list = nullptr;
        auto append = [&list, lib](const std::string& line) {
            // A failed append keeps the list built so far, without that line.
            if (auto* next = lib->slist_append(list, line.c_str())) list = next;
        };
        for (const auto& [name, value] : request.headers.fields()) {
            // curl writes the length of the body it sends itself.
            if (equalsIgnoringCase(name, "Content-Length")) continue;
            // "Name;" is curl's spelling of a header with an empty value.
            append(value.empty() ? name + ";" : name + ": " + value);
        }
        // The stored cookies are added only when the caller set no Cookie header of its own.
        if (!cookieHeader.empty() && !request.headers.get("Cookie")) {
            append("Cookie: " + cookieHeader);
        }
        // An empty "Expect:" stops curl from sending Expect: 100-continue and waiting for the
        // interim reply before the body.
        append("Expect:");
        // Replaced on every hop; the list stays alive as long as the handle that uses it.
        headerList.reset(list);
        lib->easy_setopt(e, CURLOPT_HTTPHEADER, headerList.get());
        lib->easy_setopt(e, CURLOPT_PRIVATE, this);
        return true;
    }

    // False when the hop's URL has no host.
    bool sameHostAsFirst() const { return HTTPClient::sameHost(request.url, firstURL); }

    // Turns the request into the next hop's; false with a reason when it may not be followed.
    bool followRedirect(std::string& reason) {
        char* location = nullptr;
        // curl gives the Location resolved against the current URL, so a relative one arrives
        // absolute.
        curl()->easy_getinfo(easy.get(), CURLINFO_REDIRECT_URL, &location);
        if (!location) {
            reason = "Redirect without a usable location";
            return false;
        }
        const std::string next = location;
        if (!startsWithIgnoringCase(next, "http://") && !startsWithIgnoringCase(next, "https://")) {
            reason = "Redirect to an unsupported URL";
            return false;
        }
        // With maxRedirects 2 the third redirect fails; with 0 the first does.
        if (++redirects > request.maxRedirects) {
            reason = "Too many redirects";
            return false;
        }
        // 303 turns anything but HEAD into GET, and 301 or 302 only a POST; a PUT answered by 302
        // or 307 is sent again as PUT with its body.
        const bool toGet = (status == 303 && request.method != "HEAD") ||
                           ((status == 301 || status == 302) && request.method == "POST");
        if (toGet) {
            request.method = "GET";
            request.body.reset();
            request.headers.remove("Content-Type");
            request.headers.remove("Content-Length");
        }
        // Certificates are left unchecked hop by hop, only while on the first request's host.
        const bool trustAllHosts = request.trustAllHosts;
        request = HTTPClient::requestFollowing(std::move(request), next);
        // Puts back the flag requestFollowing may have cleared, so a later hop that returns to the
        // first host skips checks again; prepare decides hop by hop.
        request.trustAllHosts = trustAllHosts;
        firstHop = false;
        return true;
    }
};

// --- The worker ---

class HTTPClient::Impl {
public:
    // Without libcurl no multi handle exists: run() only waits on the condition variable and every
    // transfer fails in prepare.
    Impl() {
        if (curl()) multi_ = curl()->multi_init();
    }
    // stopping_ is set under the mutex before the wake, so the worker returns at its next check;
    // it is joined before the multi handle it uses is cleaned up. Jobs still in the inbox are not
    // run.
    ~Impl() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        if (worker_.joinable()) {
            wake();
            worker_.join();
        }
        running_.clear();
        if (multi_) curl()->multi_cleanup(multi_);
    }

    // An empty job queues nothing but still starts the worker if needed and wakes it, which
    // HTTPTask::cancel relies on.
    void post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            if (job) inbox_.push_back(std::move(job));
            // Started under the lock by the first post, so two posts cannot both start a worker.
            if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
        }
        wake();
    }

    // multi_wakeup breaks the worker's multi_poll; without libcurl the condition variable wakes
    // it.
    void wake() {
        if (multi_) {
            curl()->multi_wakeup(multi_);
        } else {
            std::lock_guard lock(mutex_);
            jobsOrStop_.notify_one();
        }
    }

    // Worker thread: starts the transfer's current hop, asking for cookies first when needed.
    void startHop(std::shared_ptr<HTTPTransfer> transfer) {
        // The cookie store is asked on the main thread, and its answer comes back as a job posted
        // to the worker, so addHop runs on the worker either way.
        if (transfer->request.handleCookies && hasShared() && isHTTPURL(transfer->request.url)) {
            MainQueue::async([this, transfer, url = transfer->request.url]() mutable {
                // With the shared platform gone, the hop starts without cookies.
                if (!hasShared()) {
                    post([this, transfer] { addHop(transfer, {}); });
                    return;
                }
                ::brv::platform::shared().cookieStore().cookieHeaderForURL(
                    url, [this, transfer](std::string header) {
                        post([this, transfer, header = std::move(header)] {
                            addHop(transfer, header);
                        });
                    });
            });
            return;
        }
        addHop(std::move(transfer), {});
    }

    void addHop(const std::shared_ptr<HTTPTransfer>& transfer, const std::string& cookieHeader) {
        // A task cancelled while its cookies were fetched ends here.
        if (transfer->task->cancelled()) return transfer->delegate->didCancel();
        std::string reason;
        if (!transfer->prepare(cookieHeader, reason)) {
            return transfer->delegate->didFail(reason);
        }
        // From here running_ keeps the transfer, and so the pointers curl was given, alive.
        curl()->multi_add_handle(multi_, transfer->easy.get());
        running_[transfer->easy.get()] = transfer;
    }

    void done(CURL* easy, CURLcode code) {
        auto it = running_.find(easy);
        // A handle already ended, such as one ended as cancelled, is ignored.
        if (it == running_.end()) return;
        auto transfer = it->second;
        running_.erase(it);
        curl()->multi_remove_handle(multi_, easy);
        // A cancel wins over any result, a successful one included.
        if (transfer->task->cancelled()) return transfer->delegate->didCancel();
        if (code != CURLE_OK) {
            // A stop by the delegate is reported first, then a body file that changed, then curl's
            // own message.
            if (transfer->stoppedByDelegate) return transfer->delegate->didFail("Stopped");
            if (!transfer->bodyFailure.empty()) {
                return transfer->delegate->didFail(transfer->bodyFailure);
            }
            const std::string description =
                transfer->errorBuffer[0] ? transfer->errorBuffer : curl()->easy_strerror(code);
            return transfer->delegate->didFail(description);
        }
        // A redirect is followed only when its hop ended without error.
        if (transfer->redirecting) {
            std::string reason;
            if (!transfer->followRedirect(reason)) return transfer->delegate->didFail(reason);
            return startHop(transfer);
        }
        // Delivers a response no head delivered, such as an empty file, so didFinish always
        // follows didReceiveResponse.
        transfer->deliverResponse();
        transfer->delegate->didFinish();
    }

    // Each pass runs the queued jobs, ends cancelled tasks, drives curl, handles finished handles,
    // then waits in multi_poll.
    void run() {
        for (;;) {
            std::deque<std::function<void()>> jobs;
            {
                std::unique_lock lock(mutex_);
                // Without libcurl every transfer fails as it starts, and the worker only waits.
                if (!multi_)
                    jobsOrStop_.wait(lock, [this] { return stopping_ || !inbox_.empty(); });
                if (stopping_) return;
                // Jobs are taken out whole and run without the lock, as they may post further
                // jobs.
                jobs.swap(inbox_);
            }
            for (auto& job : jobs) job();
            if (!multi_) continue;
            // Cancelled tasks leave at once, without waiting for their next callback.
            std::vector<CURL*> cancelled;
            // Collected first, as done() erases from running_, which must not happen while it is
            // walked.
            for (const auto& [easy, transfer] : running_) {
                if (transfer->task->cancelled()) cancelled.push_back(easy);
            }
            // done() finds the task cancelled and answers didCancel, whatever the code passed.
            for (CURL* easy : cancelled) done(easy, CURLE_ABORTED_BY_CALLBACK);
            int active = 0;
            curl()->multi_perform(multi_, &active);
            int left = 0;
            while (CURLMsg* message = curl()->multi_info_read(multi_, &left)) {
                if (message->msg == CURLMSG_DONE) done(message->easy_handle, message->data.result);
            }
            // Waits at most 1000 ms for socket activity or multi_wakeup.
            curl()->multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable jobsOrStop_;  // only without libcurl
    std::deque<std::function<void()>> inbox_;
    // Read and written only under mutex_.
    bool stopping_ = false;
    std::thread worker_;
    // Null when libcurl could not be loaded.
    CURLM* multi_ = nullptr;
    // Worker thread only.
    std::unordered_map<CURL*, std::shared_ptr<HTTPTransfer>> running_;
};

HTTPClient::HTTPClient() : impl_(std::make_unique<Impl>()) {}
HTTPClient::~HTTPClient() = default;

HTTPClient& HTTPClient::shared() {
    // Lives for the whole process: its worker may still be ending transfers while statics go.
    static auto* client = new std::shared_ptr<HTTPClient>(new HTTPClient());
    return **client;
}

std::shared_ptr<HTTPTask> HTTPClient::start(HTTPRequest request,
                                            std::shared_ptr<HTTPTaskDelegate> delegate) {
    // A null delegate starts nothing and returns null; it only wakes the worker, as
    // HTTPTask::cancel uses it.
    if (!delegate) {
        impl_->post({});
        return nullptr;
    }
    auto task = std::make_shared<HTTPTask>();
    task->client_ = weak_from_this();
    auto transfer = std::make_shared<HTTPTransfer>();
    transfer->task = task;
    transfer->delegate = std::move(delegate);
    transfer->firstURL = request.url;
    transfer->request = std::move(request);
    // The job runs on the worker, which Impl's destructor joins, so impl is alive while it runs.
    impl_->post([impl = impl_.get(), transfer] { impl->startHop(transfer); });
    return task;
}

std::string HTTPClient::redactedURL(std::string_view url) {
    auto [start, length] = authorityRange(url);
    if (start == std::string_view::npos) return std::string(url);
    const std::string_view authority = url.substr(start, length);
    const auto at = authority.rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    return std::string(url.substr(0, start)) + std::string(url.substr(start + at + 1));
}

bool HTTPClient::sameHost(std::string_view a, std::string_view b) {
    const std::string hostA = hostOf(a);
    return !hostA.empty() && hostA == hostOf(b);
}

HTTPRequest HTTPClient::requestFollowing(HTTPRequest request, std::string_view url) {
    if (!sameHost(url, request.url)) {
        // Credentials the page gave for one host are not handed to another.
        request.headers.remove("Authorization");
        request.headers.remove("Cookie");
        // Certificate checks come back for another host; followRedirect restores the flag and
        // leaves the choice to prepare.
        request.trustAllHosts = false;
    }
    request.url = url;
    return request;
}

}  // namespace brv::platform
