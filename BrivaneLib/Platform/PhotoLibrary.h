#pragma once
// The photo library: a folder of picture and movie assets in the application's home with a small
// index (id -> file, type, date) kept beside them. Assets are named by URLs of the form
// assets-library://asset/asset.JPG?id=3&ext=JPG; the id and extension of such a URL are looked up
// in the index, never joined into a path. Both backends use this folder.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Result.h"

namespace brv::platform {

class PhotoLibrary {
public:
    struct Asset {
        std::string id;
        std::string extension;  // as indexed, upper case ("JPG")
        std::filesystem::path file;
        std::string fileName;
        std::string mimeType;
        std::uint64_t size = 0;
        // Milliseconds since 1970-01-01 UTC; none when the asset has no date.
        std::optional<double> date;
    };
    // An asset, none (no such asset), or an error (for example access refused).
    using AssetResult = Result<std::optional<Asset>>;

    explicit PhotoLibrary(std::filesystem::path folder);

    const std::filesystem::path& folder() const { return folder_; }

    // Looks the URL's asset up on the background pool and answers there.
    void assetForURL(const std::string& url, std::function<void(AssetResult)> completion);
    // The same, on the calling thread.
    AssetResult assetForURLNow(const std::string& url);
    // Up to length bytes of the asset from offset (fewer near its end).
    Result<std::vector<std::uint8_t>> readBytes(const Asset& asset, std::uint64_t offset,
                                                std::uint64_t length);

    // Adds a picture (encoded bytes; extension "JPG" or "PNG") and answers its asset URL, on
    // the background pool.
    void writeImage(std::vector<std::uint8_t> bytes, std::string extension,
                    std::function<void(Result<std::string>)> completion);
    Result<std::string> writeImageNow(std::span<const std::uint8_t> bytes,
                                      const std::string& extension);

    // The asset URL of a file that is one of the library's assets (a pick from its folder).
    std::optional<std::string> assetURLForFile(const std::filesystem::path& file);
    std::vector<Asset> assets();

    static std::string assetURL(const std::string& id, const std::string& extension);

    // Access refused (by the user, or by a test): every look-up and write fails.
    void setAccessDenied(bool denied);
    bool accessDenied() const;

private:
    struct Entry {
        std::string id;
        std::string file;
        std::string type;
        double date = 0;
    };
    std::vector<Entry> loadIndex() const;
    Result<bool> saveIndex(const std::vector<Entry>& entries) const;
    std::optional<Asset> assetFor(const Entry& entry) const;

    std::filesystem::path folder_;
    mutable std::mutex mutex_;
    bool denied_ = false;
};

}  // namespace brv::platform
