/*
 * Keeps a photo library as a folder of files plus an index.json that maps numeric ids to file
 * names, MIME types and dates, and hands assets out by assets-library URL. Every operation except
 * readBytes takes mutex_ and reads the index afresh with loadIndex(). assetFor() turns an entry
 * into an asset only when its file is a regular file on disk. Writing creates a fresh file
 * exclusively, appends an entry and saves the index through a renamed temporary file. The
 * asynchronous forms run the Now methods on the shared thread pool, call the completion on that
 * thread and capture this, so the library must outlive the job.
 */
#include "PhotoLibrary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "ThreadPool.h"

namespace brv::platform {
namespace fs = std::filesystem;
namespace {

constexpr const char* kIndexName = "index.json";
constexpr const char* kAccessRefused = "Access to the photo library has been refused.";

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Matching ignores case. Unknown extensions, including an empty one, give
// application/octet-stream.
std::string mimeForExtension(const std::string& extension) {
    const std::string e = upper(extension);
    if (e == "JPG" || e == "JPEG") return "image/jpeg";
    if (e == "PNG") return "image/png";
    if (e == "MOV") return "video/quicktime";
    if (e == "MP4") return "video/mp4";
    return "application/octet-stream";
}

// One query parameter of a URL, as written.
std::optional<std::string> queryValue(std::string_view url, std::string_view name) {
    const auto question = url.find('?');
    if (question == std::string_view::npos) return std::nullopt;
    std::string_view query = url.substr(question + 1);
    while (!query.empty()) {
        const auto amp = query.find('&');
        const auto pair = query.substr(0, amp);
        const auto eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == name) {
            return std::string(pair.substr(eq + 1));
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

// The index names files the library made itself; anything else in it is not followed.
bool isPlainName(const std::string& name) {
    // Rejecting '/', '.' and '..' keeps every entry inside folder_, and excluding the index's own
    // name keeps the index from being served as an asset.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos && name != kIndexName;
}

}  // namespace

PhotoLibrary::PhotoLibrary(fs::path folder) : folder_(std::move(folder)) {}

std::string PhotoLibrary::assetURL(const std::string& id, const std::string& extension) {
    // The extension appears twice, as the path suffix and as the ext parameter. For example, id 3
    // with PNG gives a URL whose query is id=3&ext=PNG.
    return fmt::format("assets-library://asset/asset.{0}?id={1}&ext={0}", extension, id);
}

void PhotoLibrary::setAccessDenied(bool denied) {
    std::lock_guard lock(mutex_);
    denied_ = denied;
}

bool PhotoLibrary::accessDenied() const {
    std::lock_guard lock(mutex_);
    return denied_;
}

// Callers hold mutex_. A missing or unreadable file, malformed JSON or a missing assets array
// gives an empty list, so the library then looks empty. Items without a string id and file are
// skipped, as are file names failing isPlainName. A missing type stays empty and a missing or
// non-numeric date stays 0.
std::vector<PhotoLibrary::Entry> PhotoLibrary::loadIndex() const {
    std::vector<Entry> entries;
    std::ifstream in(folder_ / kIndexName, std::ios::binary);
    if (!in) return entries;
    std::stringstream text;
    text << in.rdbuf();
    boost::system::error_code ec;
    auto value = boost::json::parse(text.str(), ec);
    if (ec || !value.is_object()) return entries;
    const auto* list = value.as_object().if_contains("assets");
    if (!list || !list->is_array()) return entries;
    for (const auto& item : list->as_array()) {
        const auto* object = item.if_object();
        if (!object) continue;
        const auto* id = object->if_contains("id");
        const auto* file = object->if_contains("file");
        const auto* type = object->if_contains("type");
        const auto* date = object->if_contains("date");
        if (!id || !id->is_string() || !file || !file->is_string()) continue;
        Entry entry{std::string(id->as_string()), std::string(file->as_string()),
                    type && type->is_string() ? std::string(type->as_string()) : "", 0};
        if (date && date->is_number()) entry.date = date->to_number<double>();
        if (isPlainName(entry.file)) entries.push_back(std::move(entry));
    }
    return entries;
}

Result<bool> PhotoLibrary::saveIndex(const std::vector<Entry>& entries) const {
    boost::json::array list;
    for (const auto& entry : entries) {
        list.push_back(boost::json::object{
            {"id", entry.id}, {"file", entry.file}, {"type", entry.type}, {"date", entry.date}});
    }
    const std::string text = boost::json::serialize(boost::json::object{{"assets", list}});
    // Written whole and renamed into place: a crash leaves the old index or the new one.
    const fs::path temp = folder_ / (std::string(kIndexName) + ".new");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        // flush() reports a failed write while the stream is still open; without the check a short
        // file could be renamed over the good index.
        if (!out.flush()) return Error{1, "Could not write the photo library's index"};
    }
    std::error_code ec;
    fs::rename(temp, folder_ / kIndexName, ec);
    if (ec) return Error{1, "Could not write the photo library's index: " + ec.message()};
    return true;
}

std::optional<PhotoLibrary::Asset> PhotoLibrary::assetFor(const Entry& entry) const {
    const fs::path file = folder_ / entry.file;
    struct stat st {};
    // lstat does not follow a symbolic link, so a link in the folder counts as missing rather than
    // being read through.
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    Asset asset;
    asset.id = entry.id;
    const auto dot = entry.file.rfind('.');
    // The text after the last dot is upper-cased, so a.b.jpg gives JPG and a name without a dot
    // gives an empty extension.
    asset.extension = dot == std::string::npos ? "" : upper(entry.file.substr(dot + 1));
    asset.file = file;
    asset.fileName = entry.file;
    asset.mimeType = entry.type.empty() ? mimeForExtension(asset.extension) : entry.type;
    asset.size = static_cast<std::uint64_t>(st.st_size);
    // A date of 0 or less, which is also what loadIndex leaves for a missing date, is not copied.
    if (entry.date > 0) asset.date = entry.date;
    return asset;
}

// Denied access is an error with code 2. A URL without an id, an unknown id, a file missing on
// disk or an ext that differs from the file's extension (compared upper-cased) all give an empty
// optional, not an error. Only the first entry with the id is considered.
PhotoLibrary::AssetResult PhotoLibrary::assetForURLNow(const std::string& url) {
    std::lock_guard lock(mutex_);
    if (denied_) return Error{2, kAccessRefused};
    const auto id = queryValue(url, "id");
    const auto extension = queryValue(url, "ext");
    if (!id) return std::optional<Asset>();
    for (const auto& entry : loadIndex()) {
        if (entry.id != *id) continue;
        auto asset = assetFor(entry);
        // An extension named in the URL must be the asset's own.
        if (asset && extension && upper(*extension) != asset->extension)
            return std::optional<Asset>();
        return asset;
    }
    return std::optional<Asset>();
}

void PhotoLibrary::assetForURL(const std::string& url,
                               std::function<void(AssetResult)> completion) {
    ThreadPool::shared().submit(
        [this, url, completion = std::move(completion)] { completion(assetForURLNow(url)); });
}

Result<std::vector<std::uint8_t>> PhotoLibrary::readBytes(const Asset& asset, std::uint64_t offset,
                                                          std::uint64_t length) {
    // O_NOFOLLOW refuses a symbolic link. O_NONBLOCK keeps open() from waiting if the path names a
    // FIFO, which the fstat check then rejects.
    const int fd = ::open(asset.file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return Error{1, "The asset could not be read"};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Error{1, "The asset could not be read"};
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // The length is clipped to what follows offset. A 100-byte file read at 90 for 50 gives 10
    // bytes, and an offset at or past the end gives none.
    const std::uint64_t available = offset < size ? size - offset : 0;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(length, available)));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // End of file or an error ends the loop; the bytes read so far are returned rather than an
        // error.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(done);
    return bytes;
}

Result<std::string> PhotoLibrary::writeImageNow(std::span<const std::uint8_t> bytes,
                                                const std::string& extension) {
    std::lock_guard lock(mutex_);
    if (denied_) return Error{2, kAccessRefused};
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) return Error{1, "Could not create the photo library: " + ec.message()};
    auto entries = loadIndex();
    std::uint64_t next = 1;
    for (const auto& entry : entries) {
        // The next id is one above the largest numeric id in the index, or 1 for an empty one.
        // strtoull counts a non-numeric id as 0, so ids 3 and 7 give 8.
        next = std::max<std::uint64_t>(next, std::strtoull(entry.id.c_str(), nullptr, 10) + 1);
    }
    const std::string ext = upper(extension);
    // A fresh name, created exclusively: an existing file (or link) is never written through.
    for (int attempt = 0; attempt < 10000; ++attempt, ++next) {
        // {:04} pads but never truncates: 8 gives IMG_0008 and 12345 gives IMG_12345.
        const std::string name = fmt::format("IMG_{:04}.{}", next, ext);
        const fs::path file = folder_ / name;
        const int fd =
            ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return Error{
                1, fmt::format("Could not write to the photo library: {}", std::strerror(errno))};
        }
        std::size_t done = 0;
        bool failed = false;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failed = true;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        // A failed close can mean lost data, so it counts as a failed write and the partial file
        // is removed.
        const int closed = ::close(fd);
        if (failed || closed != 0) {
            fs::remove(file, ec);
            return Error{1, "Could not write to the photo library"};
        }
        // Milliseconds since the Unix epoch, kept as a double like the index's dates.
        const double now =
            static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count());
        const std::string id = std::to_string(next);
        entries.push_back(Entry{id, name, mimeForExtension(ext), now});
        // If the index can't be saved the new file is removed, so no image remains without an
        // entry.
        if (auto saved = saveIndex(entries); !saved) {
            fs::remove(file, ec);
            return saved.error();
        }
        return assetURL(id, ext);
    }
    return Error{1, "Could not write to the photo library"};
}

void PhotoLibrary::writeImage(std::vector<std::uint8_t> bytes, std::string extension,
                              std::function<void(Result<std::string>)> completion) {
    ThreadPool::shared().submit(
        [this, bytes = std::move(bytes), extension = std::move(extension),
         completion = std::move(completion)] { completion(writeImageNow(bytes, extension)); });
}

std::optional<std::string> PhotoLibrary::assetURLForFile(const fs::path& file) {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    // Both paths are made weakly canonical so that a path through '..' or a link still compares
    // equal. Only files directly in the folder match, not files in its subfolders.
    const fs::path canonical = fs::weakly_canonical(file, ec);
    const fs::path root = fs::weakly_canonical(folder_, ec);
    if (canonical.parent_path() != root) return std::nullopt;
    for (const auto& entry : loadIndex()) {
        if (entry.file != canonical.filename().string()) continue;
        auto asset = assetFor(entry);
        // The URL uses the extension of the file on disk, upper-cased by assetFor().
        if (asset) return assetURL(asset->id, asset->extension);
    }
    return std::nullopt;
}

std::vector<PhotoLibrary::Asset> PhotoLibrary::assets() {
    std::lock_guard lock(mutex_);
    std::vector<Asset> list;
    for (const auto& entry : loadIndex()) {
        // Entries whose files are gone or aren't regular files are left out; the rest keep index
        // order.
        if (auto asset = assetFor(entry)) list.push_back(std::move(*asset));
    }
    return list;
}

}  // namespace brv::platform
