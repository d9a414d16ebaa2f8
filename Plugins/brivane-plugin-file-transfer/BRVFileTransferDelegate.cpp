/*
 * Runs one transfer from start to its single answer. start() lists the record in the plug-in's
 * table and opens the connection; the connection's events then either stream a successful download
 * into a partial file or buffer the body in memory, and report progress. didFinish, didFail,
 * abort, cancelTransfer and cancelTransferWithError all race for end(), and only the winner calls
 * finish(), which unlists the record and posts the answer on the main queue. A download's partial
 * file is renamed over the target only after the whole body was written, and every losing or
 * failing path deletes it.
 */
#include "BRVFileTransferDelegate.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "BRVFile.h"
#include "BRVFileTransfer.h"
#include "BRVFileTransferEntityLengthRequest.h"
#include "BRVJSONSerializing.h"
#include "Platform/ConfinedPath.h"
#include "Platform/GLibPtr.h"
#include "Platform/Log.h"
#include "Platform/MainQueue.h"
#include "Platform/Platform.h"

namespace brv {
namespace fs = std::filesystem;
using platform::logf;

namespace {

BRVPluginResultPtr errorResult(PluginResultStatus status, boost::json::object record) {
    return BRVPluginResult::resultWithStatusMessageAsDictionary(status, std::move(record));
}

// Copies a finished download to a new hidden file beside the target (opened without following
// links) and renames that over the target; false, with nothing left behind, on failure.
bool copyInside(const std::string& from, const fs::path& root, const fs::path& target) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    fs::path beside;
    int out = -1;
    // Up to 16 random names are tried; O_EXCL makes a taken name fail with EEXIST, which moves on
    // to the next name, while any other error stops at once with out still negative.
    for (int attempt = 0; attempt < 16 && out < 0; ++attempt) {
        beside = target.parent_path() /
                 ("." + target.filename().string() + ".part-" + std::to_string(g_random_int()));
        out = platform::openInside(root, beside, O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (out < 0 && errno != EEXIST) break;
    }
    // When no hidden file could be opened, copied starts false, the loop is skipped and the
    // function returns false with nothing to unlink.
    bool copied = out >= 0;
    char buffer[65536];
    while (copied) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        // A read cut by a signal is retried; zero bytes means end of file (a complete copy), a
        // negative count means the copy failed.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            copied = n == 0;
            break;
        }
        // A write may take only part of the chunk, so this loop resumes at done: for n = 65536 and
        // a first write of 40000, the next write sends 25536 bytes from buffer + 40000; a failure
        // here also ends the outer loop through copied.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                copied = false;
                break;
            }
            done += w;
        }
    }
    ::close(in);
    // A close error counts as a failed copy, so the target is not replaced by a file that may be
    // incomplete.
    if (out >= 0 && ::close(out) != 0) copied = false;
    // The hidden file is unlinked when the copy or the rename failed; after a successful rename it
    // no longer exists under that name.
    if (out >= 0 && !(copied && platform::renameInside(beside, root, target) == 0)) {
        ::unlink(beside.c_str());
        return false;
    }
    return copied;
}

}  // namespace

// A record dropped without a commit still closes its descriptor and deletes its partial file.
BRVFileTransferDelegate::~BRVFileTransferDelegate() {
    if (targetFileHandle_ >= 0) ::close(targetFileHandle_);
    removeTemporaryFile();
}

void BRVFileTransferDelegate::start() {
    // command is weak: once the plug-in is gone, nothing is started and no record is listed.
    auto plugin = command.lock();
    if (!plugin) return;
    std::weak_ptr<BRVFileTransferDelegate> weak = weak_from_this();
    {
        std::lock_guard lock(plugin->activeTransfersLock());
        if (platform::hasShared()) {
            // The expiry handler holds the record weakly and only cancels, so it neither keeps the
            // record alive nor answers the page.
            backgroundTaskID_ = platform::shared().application().beginBackgroundTask([weak] {
                if (auto self = weak.lock()) self->cancelTransfer();
            });
        }
        // Listed before the connection starts, so a connection that ends at once finds its entry
        // to remove instead of leaving one behind.
        plugin->addTransfer(shared_from_this());
    }
    std::lock_guard lock(taskMutex_);
    // taskMutex_ keeps this assignment apart from stopConnection, which may run on another thread.
    connection_ = platform::HTTPClient::shared().start(request, shared_from_this());
}

bool BRVFileTransferDelegate::end() {
    State running = State::Running;
    // Only the first caller moves Running to Ended and gets true; every later caller gets false
    // and must not answer.
    return state_.compare_exchange_strong(running, State::Ended);
}

void BRVFileTransferDelegate::finish(BRVPluginResultPtr result) {
    auto plugin = command.lock();
    if (plugin) {
        std::lock_guard lock(plugin->activeTransfersLock());
        plugin->removeTransfer(*this);
        if (backgroundTaskID_ != platform::kBackgroundTaskInvalid && platform::hasShared()) {
            platform::shared().application().endBackgroundTask(backgroundTaskID_);
        }
        backgroundTaskID_ = platform::kBackgroundTaskInvalid;
    }
    // A cancellation has no answer; answered_ is set at once so a progress event already queued is
    // dropped.
    if (!result) {
        answered_ = true;
        return;
    }
    // On a later main-loop turn, after any progress event queued before it.
    platform::MainQueue::async([self = shared_from_this(), result = std::move(result)] {
        // Set on the main thread before sending, so any progress callback that runs later on the
        // main queue sends nothing.
        self->answered_ = true;
        auto plugin = self->command.lock();
        if (auto delegate = plugin ? plugin->commandDelegate() : nullptr) {
            delegate->sendPluginResult(result, self->callbackId);
        }
    });
}

void BRVFileTransferDelegate::stopConnection() {
    std::lock_guard lock(taskMutex_);
    if (connection_) connection_->cancel();
}

bool BRVFileTransferDelegate::cancelTransfer() {
    if (!end()) return false;
    stopConnection();
    finish(nullptr);
    return true;
}

void BRVFileTransferDelegate::abort() {
    if (!end()) return;
    stopConnection();
    finish(errorResult(
        PluginResultStatus::Error,
        BRVFileTransfer::createFileTransferError(FileTransferErrorCode::Aborted, source, target)));
}

void BRVFileTransferDelegate::updateBytesExpected(std::int64_t length) {
    bytesExpected_ = length;
    // Clearing the wait lets events flow even when the probe also got -1; they then carry
    // lengthComputable false.
    awaitingLength_ = false;
    updateProgress();
}

void BRVFileTransferDelegate::updateProgress() {
    // Uploads post their progress from didSendBodyData instead.
    if (direction != TransferDirection::Download) return;
    const std::int64_t expected = bytesExpected_.load();
    // While the probe is out and the length unknown, no event is sent; after the probe answers
    // 5000, events carry total 5000.
    if (expected == -1 && awaitingLength_.load()) return;
    postProgress(expected != -1, downloaded_.load(), expected);
}

void BRVFileTransferDelegate::postProgress(bool lengthComputable, std::int64_t loaded,
                                           std::int64_t total) {
    {
        std::lock_guard lock(progressMutex_);
        progressComputable_ = lengthComputable;
        progressLoaded_ = loaded;
        progressTotal_ = total;
    }
    // exchange returns the old flag: if an event is already queued, only the figures are updated
    // and that event will read them.
    if (progressScheduled_.exchange(true)) return;
    // The event goes out on the next main-loop turn with the latest figures, queued before any
    // final answer that follows, so the page never sees progress after the end.
    std::weak_ptr<BRVFileTransferDelegate> weak = weak_from_this();
    platform::MainQueue::async([weak] {
        auto self = weak.lock();
        if (!self) return;
        // Cleared before the figures are read, so an update made after this point queues a new
        // event rather than being lost.
        self->progressScheduled_ = false;
        if (self->answered_.load()) return;
        auto plugin = self->command.lock();
        auto delegate = plugin ? plugin->commandDelegate() : nullptr;
        if (!delegate) return;
        boost::json::object event;
        {
            std::lock_guard lock(self->progressMutex_);
            event["lengthComputable"] = self->progressComputable_;
            event["loaded"] = self->progressLoaded_;
            event["total"] = self->progressTotal_;
        }
        auto result =
            BRVPluginResult::resultWithStatusMessageAsDictionary(PluginResultStatus::Ok, event);
        result->setKeepCallbackAsBool(true);
        delegate->sendPluginResult(result, self->callbackId);
    });
}

// --- Connection events (the HTTP client's worker thread) ---

void BRVFileTransferDelegate::didReceiveResponse(const platform::HTTPResponse& response) {
    if (ended()) return;
    // A later response drops the earlier response's buffered body and descriptor, so only the last
    // response's body is kept.
    if (targetFileHandle_ >= 0) {
        ::close(targetFileHandle_);
        targetFileHandle_ = -1;
    }
    responseData_.clear();
    responseHeaders_ = response.headers;
    if (response.isHTTP) {
        responseCode_ = response.status;
        bytesExpected_ = response.expectedLength;
        // Only a successful download of unknown length gets the probe; awaitingLength_ is set
        // first so progress waits for its answer.
        if (direction == TransferDirection::Download && responseCode_ == 200 &&
            response.expectedLength == -1) {
            awaitingLength_ = true;
            entityLengthRequest_ = BRVFileTransferEntityLengthRequest::initWithOriginalRequest(
                request, response.url, weak_from_this());
        }
    } else {
        // A non-HTTP response is taken as 200 and sized by stat on its local path; the length
        // stays 0 when the URL has no local path or stat fails.
        responseCode_ = 200;
        // The size of the file behind the source URL.
        std::int64_t length = 0;
        platform::GObjectPtr<GFile> file(g_file_new_for_uri(response.url.c_str()));
        platform::GCharPtr path(g_file_get_path(file.get()));
        struct stat st {};
        if (path && ::stat(path.get(), &st) == 0) length = st.st_size;
        bytesExpected_ = length;
    }
    // Only a 2xx download gets a partial file; for any other status the descriptor stays -1, so
    // the body is buffered and becomes the error's body in didFinish.
    if (direction == TransferDirection::Download && responseCode_ >= 200 && responseCode_ <= 299) {
        if (auto failure = prepareTargetFile()) cancelTransferWithError(*failure);
    }
}

bool BRVFileTransferDelegate::didReceiveData(std::span<const std::uint8_t> bytes) {
    // False after an end or a failed write; true once every byte was written or buffered.
    if (ended()) return false;
    if (targetFileHandle_ >= 0) {
        const auto* data = bytes.data();
        std::size_t left = bytes.size();
        while (left > 0) {
            const ssize_t written = ::write(targetFileHandle_, data, left);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                // A write that returns 0 sets no errno, so it is reported as ENOSPC.
                const int error = written < 0 ? errno : ENOSPC;
                cancelTransferWithError(std::string("Could not write to target file: ") +
                                        std::strerror(error));
                return false;
            }
            data += written;
            left -= static_cast<std::size_t>(written);
        }
    } else {
        responseData_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    if (direction == TransferDirection::Download) {
        bytesTransfered_ += static_cast<std::int64_t>(bytes.size());
        // An atomic copy for updateProgress, which the probe's answer also calls.
        downloaded_ = bytesTransfered_;
        updateProgress();
    }
    return true;
}

void BRVFileTransferDelegate::didSendBodyData(std::int64_t totalSent, std::int64_t totalExpected) {
    if (ended() || direction != TransferDirection::Upload) return;
    bytesTransfered_ = totalSent;
    postProgress(true, totalSent, totalExpected);
}

// The body unchanged when it is valid UTF-8; otherwise, with the fallback, each byte is read as
// Latin-1 and re-encoded, e.g. 0xE9 becomes 0xC3 0xA9, at most two bytes each, hence the reserve.
std::optional<std::string> BRVFileTransferDelegate::responseText(bool latin1Fallback) const {
    if (brv_isValidUTF8(responseData_)) {
        return responseData_;
    }
    if (!latin1Fallback) return std::nullopt;
    std::string text;
    text.reserve(responseData_.size() * 2);
    for (unsigned char c : responseData_) {
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

void BRVFileTransferDelegate::didFinish() {
    // An aborted or cancelled transfer only deletes its partial file here.
    if (ended()) return removeTemporaryFile();
    logf("File Transfer Finished with response code {}", responseCode_);
    BRVPluginResultPtr result;
    if (direction == TransferDirection::Upload) {
        // Headers are sent only with a readable response text.
        const auto text = responseText(true);
        if (responseCode_ >= 200 && responseCode_ <= 299) {
            boost::json::object record;
            if (text) {
                record["response"] = *text;
                boost::json::object headers;
                for (const auto& [name, value] : responseHeaders_.fields()) headers[name] = value;
                record["headers"] = std::move(headers);
            }
            record["bytesSent"] = bytesTransfered_;
            record["responseCode"] = responseCode_;
            result = BRVPluginResult::resultWithStatusMessageAsDictionary(PluginResultStatus::Ok,
                                                                          std::move(record));
        } else {
            result = errorResult(
                PluginResultStatus::Error,
                BRVFileTransfer::createFileTransferError(FileTransferErrorCode::ConnectionError,
                                                         source, target, responseCode_, text));
        }
    } else if (targetFileHandle_ >= 0) {
        // The commit runs before end(), so on failure cancelTransferWithError takes the one
        // answer.
        if (auto failure = commitTargetFile()) return cancelTransferWithError(*failure);
        auto file = filePlugin.lock();
        auto entry = file ? file->makeEntryForURL(target) : std::nullopt;
        if (!entry) return cancelTransferWithError("Could not create target file");
        result = BRVPluginResult::resultWithStatusMessageAsDictionary(PluginResultStatus::Ok,
                                                                      std::move(*entry));
    } else {
        // A download with no partial file had a non-2xx status: 404 and 304 get their own codes,
        // any other status ConnectionError.
        const auto code = responseCode_ == 404   ? FileTransferErrorCode::FileNotFound
                          : responseCode_ == 304 ? FileTransferErrorCode::NotModified
                                                 : FileTransferErrorCode::ConnectionError;
        result = errorResult(PluginResultStatus::Error,
                             BRVFileTransfer::createFileTransferError(
                                 code, source, target, responseCode_, responseText(true)));
    }
    // When another path took the answer while the result was built, this result is dropped.
    if (!end()) return removeTemporaryFile();
    finish(std::move(result));
}

void BRVFileTransferDelegate::didFail(const std::string& description) {
    if (targetFileHandle_ >= 0) {
        ::close(targetFileHandle_);
        targetFileHandle_ = -1;
    }
    // The partial file is removed before end(), so it is gone even when another path gave the
    // answer.
    removeTemporaryFile();
    if (!end()) return;
    auto record = BRVFileTransfer::createFileTransferError(
        FileTransferErrorCode::ConnectionError, source, target, responseCode_, responseText(false));
    // The reason (a refused certificate, an unknown host) for the page, not only for the log.
    record["exception"] = description;
    logf("File Transfer Error: {}", description);
    finish(errorResult(PluginResultStatus::Error, std::move(record)));
}

// Cleanup only; whoever cancelled the connection has already taken the answer.
void BRVFileTransferDelegate::didCancel() {
    if (targetFileHandle_ >= 0) {
        ::close(targetFileHandle_);
        targetFileHandle_ = -1;
    }
    removeTemporaryFile();
}

void BRVFileTransferDelegate::cancelTransferWithError(const std::string& message) {
    if (targetFileHandle_ >= 0) {
        ::close(targetFileHandle_);
        targetFileHandle_ = -1;
    }
    removeTemporaryFile();
    if (!end()) return;
    stopConnection();
    // Every failure here gets code FileNotFound and status IOError, whatever its cause.
    auto record = BRVFileTransfer::createFileTransferError(FileTransferErrorCode::FileNotFound,
                                                           source, target, responseCode_, message);
    logf("File Transfer Error: {}", message);
    finish(errorResult(PluginResultStatus::IOError, std::move(record)));
}

// --- The target file ---

std::optional<fs::path> BRVFileTransferDelegate::partialDownloadsFolder() {
    // Without a platform there is no folder, and prepareTargetFile refuses the download.
    if (!platform::hasShared()) return std::nullopt;
    return platform::shared().home().root() / "PartialDownloads";
}

void BRVFileTransferDelegate::removeStalePartialDownloads() {
    auto folder = partialDownloadsFolder();
    if (!folder) return;
    std::error_code ec;
    // A missing folder sets ec and nothing happens; each removal's error is ignored so the others
    // still run.
    for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code removeError;
        fs::remove_all(it->path(), removeError);
    }
}

std::optional<std::string> BRVFileTransferDelegate::prepareTargetFile() {
    // A download without a confined path and root is refused before anything is created.
    if (targetPath.empty() || targetRoot.empty()) return "Could not create target file";
    std::error_code ec;
    fs::create_directories(targetPath.parent_path(), ec);
    if (ec) return "Could not create path to save downloaded file: " + ec.message();
    // A directory (a file system's root among them) is never replaced by a download.
    if (fs::is_directory(fs::symlink_status(targetPath, ec))) return "Could not create target file";
    auto folder = partialDownloadsFolder();
    if (!folder) return "Could not create target file";
    fs::create_directories(*folder, ec);
    // mkostemp creates the file exclusively and rewrites the six X's in place, so pattern becomes
    // its path, e.g. "a.pdf.part-" plus six unique characters.
    std::string pattern = (*folder / (targetPath.filename().string() + ".part-XXXXXX")).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return "Could not create target file";
    ::fchmod(fd, 0644);
    {
        std::lock_guard lock(temporaryMutex_);
        // Guarded because removeTemporaryFile, run from the destructor and the ending paths, reads
        // and clears it.
        temporaryPath_ = pattern;
    }
    targetFileHandle_ = fd;
    return std::nullopt;
}

std::optional<std::string> BRVFileTransferDelegate::commitTargetFile() {
    // The member is cleared first, so the descriptor counts as closed even when close fails.
    const int fd = std::exchange(targetFileHandle_, -1);
    if (::close(fd) != 0) {
        return std::string("Could not write to target file: ") + std::strerror(errno);
    }
    std::string temporary;
    {
        std::lock_guard lock(temporaryMutex_);
        temporary = temporaryPath_;
    }
    // A nonzero result leaves the reason in errno, which the next step reads.
    if (platform::renameInside(temporary, targetRoot, targetPath) != 0) {
        // Another volume (a file system of the page on a disk of its own): copied beside the
        // target first, so that the target is still replaced in one step.
        if (errno != EXDEV || !copyInside(temporary, targetRoot, targetPath)) {
            return "Could not create target file";
        }
        // After a cross-volume copy the partial file is still in its folder and is deleted here.
        removeTemporaryFile();
        return std::nullopt;
    }
    std::lock_guard lock(temporaryMutex_);
    // The rename moved the file away, so the path is cleared and no later cleanup unlinks that
    // name.
    temporaryPath_.clear();
    return std::nullopt;
}

void BRVFileTransferDelegate::removeTemporaryFile() {
    std::lock_guard lock(temporaryMutex_);
    // Repeat calls do nothing once the path is cleared.
    if (temporaryPath_.empty()) return;
    ::unlink(temporaryPath_.c_str());
    temporaryPath_.clear();
}

}  // namespace brv
