#include "WebStorageLayout.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "GLibPtr.h"

namespace brv::platform {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kSaltSize = 8;

std::string base64url(const guint8* bytes, std::size_t length) {
    GCharPtr text(g_base64_encode(bytes, length));
    std::string result(text.get());
    for (char& c : result) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    while (!result.empty() && result.back() == '=') result.pop_back();
    return result;
}

std::optional<std::string> readSalt(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string salt(kSaltSize, '\0');
    // A file shorter than 8 bytes fails the read and counts as no salt.
    if (!in.read(salt.data(), static_cast<std::streamsize>(salt.size()))) return std::nullopt;
    return salt;
}

// The data folder's salt, made when missing. An exclusive create keeps a salt that WebKit wrote
// in the meantime.
std::string saltOf(const fs::path& dataFolder) {
    const fs::path file = dataFolder / "storage" / "salt";
    if (auto salt = readSalt(file)) return *salt;
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    std::string salt(kSaltSize, '\0');
    std::random_device random;
    for (char& c : salt) c = static_cast<char>(random() & 0xFF);
    std::error_code removeError;
    // A file that exists here has just failed the read, so it is removed to let the exclusive
    // create succeed.
    if (fs::exists(file, removeError)) fs::remove(file, removeError);  // short: unusable
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const bool written =
            ::write(fd, salt.data(), salt.size()) == static_cast<ssize_t>(salt.size());
        ::close(fd);
        if (written) return salt;
        fs::remove(file, removeError);
    }
    // The create or the write failed, possibly because another writer made the file first; a salt
    // found there is preferred over the fresh one.
    if (auto existing = readSalt(file)) return *existing;
    return salt;  // nowhere to keep it: the name then matches nothing WebKit uses
}

}  // namespace

fs::path webViewOriginStorageFolder(const fs::path& dataFolder) {
    const std::string salt = saltOf(dataFolder);
    std::string input = "file://";
    input += salt;
    GChecksumPtr checksum(g_checksum_new(G_CHECKSUM_SHA256));
    g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(input.data()),
                      static_cast<gssize>(input.size()));
    guint8 digest[32];
    gsize length = sizeof(digest);
    g_checksum_get_digest(checksum.get(), digest, &length);
    const std::string name = base64url(digest, length);
    return dataFolder / "storage" / name / name;
}

}  // namespace brv::platform
