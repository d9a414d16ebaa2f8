#include "BRVBackupInfo.h"

#include <filesystem>
#include <optional>

namespace brv {
namespace fs = std::filesystem;

namespace {

// SQLite databases in write-ahead-log mode keep recent changes in "<name>-wal" until they are
// folded back in: the log's date is the database's. The log and the "-shm" index are never judged
// on their own, or a log left over from a copy taken while the database was open would read as
// newer than a database that has since been closed (and then put old data back over new).
bool isSQLiteSidecar(const fs::path& path) {
    const std::string name = path.filename().string();
    auto endsWith = [&name](std::string_view suffix) {
        return name.size() >= suffix.size() &&
               name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    return endsWith("-wal") || endsWith("-shm");
}

std::optional<fs::file_time_type> modificationDate(const fs::path& path) {
    std::error_code ec;
    auto date = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    fs::path log = path;
    log += "-wal";
    if (auto logDate = fs::last_write_time(log, ec); !ec && logDate > date) date = logDate;
    return date;
}

}  // namespace

bool BRVBackupInfo::fileIsNewerThanFile(const std::string& aPath, const std::string& bPath) {
    auto a = modificationDate(aPath);
    auto b = modificationDate(bPath);
    if (!a) return false;  // also when both are missing
    return !b || *a > *b;
}

bool BRVBackupInfo::itemIsNewerThanItem(const std::string& aPath, const std::string& bPath) {
    std::error_code ec;
    if (!fs::exists(aPath, ec)) return false;
    if (fs::is_directory(aPath, ec) && fs::is_directory(bPath, ec)) {
        const fs::path a(aPath), b(bPath);
        for (fs::recursive_directory_iterator it(a, ec), end; !ec && it != end; it.increment(ec)) {
            if (isSQLiteSidecar(it->path())) continue;
            const fs::path relative = it->path().lexically_relative(a);
            if (fileIsNewerThanFile(it->path().string(), (b / relative).string())) return true;
        }
        return false;
    }
    return fileIsNewerThanFile(aPath, bPath);
}

}  // namespace brv
