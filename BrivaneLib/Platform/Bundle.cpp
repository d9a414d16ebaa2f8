#include "Bundle.h"

#include <fmt/format.h>

#include "Plist.h"

namespace brv::platform {
namespace fs = std::filesystem;

Result<Bundle> Bundle::open(const fs::path& folder) {
    std::error_code ec;
    auto canonical = fs::canonical(folder, ec);
    if (ec || !fs::is_directory(canonical)) {
        return Error{1, fmt::format("bundle folder {} not found", folder.string())};
    }
    Bundle bundle;
    bundle.path_ = canonical;
    auto infoPath = canonical / "Info.plist";
    if (fs::exists(infoPath)) {
        auto info = plist::readFile(infoPath);
        if (!info) return info.error();
        if (!info->is_object()) return Error{2, "Info.plist does not hold a dictionary"};
        bundle.info_ = std::move(info->as_object());
    }
    return bundle;
}

const boost::json::value* Bundle::objectForInfoDictionaryKey(std::string_view key) const {
    return info_.if_contains(key);
}

std::string Bundle::bundleIdentifier() const {
    if (auto* id = info_.if_contains("CFBundleIdentifier");
        id && id->is_string() && !id->as_string().empty()) {
        return std::string(id->as_string());
    }
    return path_.filename().string();
}

std::optional<fs::path> Bundle::pathForResource(std::string_view name, std::string_view type,
                                                std::string_view directory) const {
    if (name.empty()) return std::nullopt;
    std::string file(name);
    if (!type.empty()) {
        if (type.front() != '.') file += '.';
        file += type;
    }
    fs::path candidate = path_;
    if (!directory.empty()) candidate /= fs::path(directory).relative_path();
    candidate /= fs::path(file).relative_path();
    std::error_code ec;
    auto resolved = fs::canonical(candidate, ec);
    if (ec || !fs::is_regular_file(resolved, ec)) return std::nullopt;
    // The resolved path must still lie below the bundle folder.
    auto rel = resolved.lexically_relative(path_);
    if (rel.empty() || *rel.begin() == "..") return std::nullopt;
    return resolved;
}

}  // namespace brv::platform
