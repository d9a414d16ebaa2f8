#include "Defaults.h"

#include "Log.h"
#include "Plist.h"
#include "RegularFile.h"

namespace brv::platform {

// A damaged file (not a property list dictionary, nested too deep, not a regular file, too large)
// is renamed to "<file>.damaged" and logged; the store then starts empty, as it does when the
// file cannot be read.
Defaults::Defaults(std::filesystem::path file) : file_(std::move(file)) {
    auto text = readRegularFile(file_);
    if (!text && text.error().code == kFileMissing) return;
    if (!text && text.error().code == kFileUnreadable) {
        logf("Defaults: {}; starting empty", text.error().message);
        return;
    }
    auto read = text ? plist::parse(*text) : Result<boost::json::value>(text.error());
    if (read && read->is_object()) {
        stored_ = std::move(read->as_object());
        return;
    }
    // A damaged store is put aside, never read again nor overwritten: the app starts without it
    // and its content stays at hand.
    const std::string problem =
        read ? "it does not hold a dictionary" : std::string(read.error().message);
    auto aside = file_;
    aside += ".damaged";
    std::error_code ec;
    std::filesystem::rename(file_, aside, ec);
    if (ec) {
        logf("Defaults: {} is damaged ({}) and cannot be put aside ({}); starting empty",
             file_.string(), problem, ec.message());
    } else {
        logf("Defaults: {} is damaged ({}); kept as {}, starting empty", file_.string(), problem,
             aside.string());
    }
}

std::optional<boost::json::value> Defaults::objectForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    if (auto* v = stored_.if_contains(key)) return *v;
    if (auto* v = registered_.if_contains(key)) return *v;
    return std::nullopt;
}

std::optional<std::string> Defaults::stringForKey(std::string_view key) const {
    auto v = objectForKey(key);
    if (!v || !v->is_string()) return std::nullopt;
    return std::string(v->as_string());
}

void Defaults::setObject(std::string_view key, boost::json::value value) {
    std::lock_guard lock(mutex_);
    stored_[key] = std::move(value);
    dirty_ = true;
}

void Defaults::removeObject(std::string_view key) {
    std::lock_guard lock(mutex_);
    dirty_ = stored_.erase(key) > 0 || dirty_;
}

void Defaults::registerDefaults(const boost::json::object& values) {
    std::lock_guard lock(mutex_);
    for (const auto& [k, v] : values) registered_[k] = v;
}

bool Defaults::flush() {
    std::lock_guard lock(mutex_);
    if (!dirty_) return true;
    auto written = plist::writeFile(file_, stored_);
    if (!written) {
        log(written.error().message);
        return false;
    }
    dirty_ = false;
    return true;
}

}  // namespace brv::platform
