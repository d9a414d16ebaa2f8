/*
 * Answers the web view's "brvfile:" requests. Only the allowed web view and app pages get content.
 * The URL is mapped to a registered file system, and a regular native file is streamed through
 * FileRangeSource with support for one byte range. A file system without native paths is read
 * whole into memory instead. brv_parseByteRange turns a Range header into an inclusive pair: first
 * greater than last means unsatisfiable, and none means the header is ignored.
 */
#include "BRVFilesystemURLProtocol.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string>

#include "BRVFile.h"
#include "BRVLocalFilesystem.h"

namespace brv {
namespace {

using platform::URLSchemeResponse;

// A window of an open file, read in order; the descriptor is closed with the source.
class FileRangeSource : public platform::ByteSource {
public:
    // Takes ownership of fd; length is the number of bytes to serve from offset.
    FileRangeSource(int fd, std::int64_t offset, std::int64_t length)
        : fd_(fd), offset_(offset), remaining_(length) {}
    ~FileRangeSource() override { ::close(fd_); }
    // Copying is deleted because two copies would both close the same descriptor.
    FileRangeSource(const FileRangeSource&) = delete;
    FileRangeSource& operator=(const FileRangeSource&) = delete;

    // pread reads at the tracked offset without moving the descriptor's position, and a read cut
    // by a signal is retried. A short read advances offset and remaining by what arrived, so the
    // next call continues from there. Returns 0 once the window is used up, and a negative value
    // on error.
    ssize_t read(std::span<std::uint8_t> buffer) override {
        if (remaining_ <= 0) return 0;
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(remaining_, static_cast<std::int64_t>(buffer.size())));
        ssize_t n;
        do {
            n = ::pread(fd_, buffer.data(), want, static_cast<off_t>(offset_));
        } while (n < 0 && errno == EINTR);
        if (n > 0) {
            offset_ += n;
            remaining_ -= n;
        }
        return n;
    }
    int fileDescriptor() const override { return fd_; }

private:
    int fd_;
    std::int64_t offset_;
    std::int64_t remaining_;
};

// Every response starts here, so each one carries Cache-Control: no-cache.
URLSchemeResponse answer(int status) {
    URLSchemeResponse response;
    response.statusCode = status;
    response.headers.emplace_back("Cache-Control", "no-cache");
    return response;
}

bool isAppPage(const std::string& pageURL) {
    return pageURL.starts_with("file:") || pageURL.starts_with("brvfile:");
}

// Only whole non-negative decimal text counts: "", "12x", "-3" and out-of-range values give none.
std::optional<std::int64_t> number(std::string_view text) {
    std::int64_t value = 0;
    if (text.empty()) return std::nullopt;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<std::pair<std::int64_t, std::int64_t>> brv_parseByteRange(std::string_view header,
                                                                        std::int64_t size) {
    header = trim(header);
    if (!header.starts_with("bytes=")) return std::nullopt;
    std::string_view range = trim(header.substr(6));
    if (range.find(',') != std::string_view::npos) return std::nullopt;  // one range only
    const auto dash = range.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto firstText = trim(range.substr(0, dash));
    const auto lastText = trim(range.substr(dash + 1));
    // First greater than last is the caller's sign to answer 416.
    const std::pair<std::int64_t, std::int64_t> unsatisfiable{1, 0};
    if (firstText.empty()) {
        // The final n bytes.
        auto suffix = number(lastText);
        if (!suffix) return std::nullopt;
        if (*suffix == 0 || size == 0) return unsatisfiable;
        // "bytes=-500" on a 1200-byte file gives {700, 1199}. A suffix longer than the file starts
        // at 0.
        return std::pair{std::max<std::int64_t>(0, size - *suffix), size - 1};
    }
    auto first = number(firstText);
    if (!first) return std::nullopt;
    // An open end ("bytes=100-") runs to the last byte, and a given end past the file is clamped.
    // For example, "bytes=0-9999" on 1200 bytes gives {0, 1199}. An end before the start makes the
    // header ignored rather than unsatisfiable.
    std::int64_t last = size - 1;
    if (!lastText.empty()) {
        auto given = number(lastText);
        if (!given || *given < *first) return std::nullopt;
        last = std::min(*given, size - 1);
    }
    // A start at or past the size is unsatisfiable, e.g. "bytes=1200-" on 1200 bytes, or any start
    // on an empty file.
    if (*first >= size) return unsatisfiable;
    return std::pair{*first, last};
}

platform::URLSchemeResponse brv_loadFilesystemURL(const BRVFile& file,
                                                  const platform::URLSchemeRequest& request,
                                                  const platform::WebView* allowedWebView) {
    // App files are for the app's own pages only: not another web view (the in-app browser),
    // not a remote page the app navigated to.
    if (request.webView != allowedWebView || !isAppPage(request.pageURL)) return answer(403);
    auto url = BRVFilesystemURL::fileSystemURLWithString(request.url);
    auto fileSystem = file.filesystemForURL(*url);
    // An unparsed URL, or one naming no registered file system, gets 404.
    if (!fileSystem) return answer(404);
    auto native = fileSystem->filesystemPathForURL(*url);
    if (!native) {
        // A file system without native files: read whole, as it offers.
        URLSchemeResponse response = answer(404);
        // response is captured by reference and filled only when the read reports code 0 with
        // bytes; otherwise it stays 404.
        fileSystem->readFileAtURL(
            *url, 0, -1,
            [&response](std::shared_ptr<const BRVBytes> bytes, std::optional<std::string> mime,
                        std::int32_t code) {
                if (code != 0 || !bytes) return;
                // Serves the shared bytes in order from at_; read returns 0 once at_ reaches the
                // end.
                class Buffer : public platform::ByteSource {
                public:
                    explicit Buffer(std::shared_ptr<const BRVBytes> b) : bytes_(std::move(b)) {}
                    ssize_t read(std::span<std::uint8_t> out) override {
                        const auto n = std::min(out.size(), bytes_->size() - at_);
                        std::copy_n(bytes_->data() + at_, n, out.data());
                        at_ += n;
                        return static_cast<ssize_t>(n);
                    }

                private:
                    std::shared_ptr<const BRVBytes> bytes_;
                    std::size_t at_ = 0;
                };
                response = answer(200);
                if (mime) response.headers.emplace_back("Content-Type", *mime);
                response.contentLength = static_cast<std::int64_t>(bytes->size());
                response.body = std::make_shared<Buffer>(bytes);
            });
        return response;
    }

    // Regular files only: a FIFO or a device would never end. The path has its links resolved
    // inside the root and is opened without following any.
    const auto* local = dynamic_cast<const BRVLocalFilesystem*>(fileSystem.get());
    // Only a local file system opens native paths; any other gives -1 and a 404. O_NONBLOCK keeps
    // the open from waiting on a FIFO before fstat can reject it.
    const int fd = local ? local->openInside(*native, O_RDONLY | O_NONBLOCK) : -1;
    if (fd < 0) return answer(404);
    struct stat st {};
    // Until FileRangeSource takes fd, each early return must close it itself.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return answer(404);
    }
    const std::int64_t size = st.st_size;
    const auto mime = BRVLocalFilesystem::getMimeTypeFromPath(*native).value_or("*/*");

    std::int64_t first = 0;
    std::int64_t length = size;
    URLSchemeResponse response = answer(200);
    // A Range header that does not parse is ignored, and the whole file goes out with 200.
    if (auto range = request.header("range")) {
        if (auto bytes = brv_parseByteRange(*range, size)) {
            if (bytes->first > bytes->second) {
                ::close(fd);
                response = answer(416);
                response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
                return response;
            }
            first = bytes->first;
            // The bounds are inclusive: bytes 100-199 give a length of 100.
            length = bytes->second - bytes->first + 1;
            response.statusCode = 206;
            response.headers.emplace_back("Content-Range", "bytes " + std::to_string(bytes->first) +
                                                               "-" + std::to_string(bytes->second) +
                                                               "/" + std::to_string(size));
        }
    }
    response.headers.emplace_back("Content-Type", mime);
    response.headers.emplace_back("Accept-Ranges", "bytes");
    response.headers.emplace_back("Content-Length", std::to_string(length));
    response.contentLength = length;
    // The source now owns fd and closes it when the body is released.
    response.body = std::make_shared<FileRangeSource>(fd, first, length);
    return response;
}

}  // namespace brv
