#pragma once
// The standard defaults store: values persisted in an XML property list, over registered defaults
// that are never persisted. Thread-safe.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace brv::platform {

class Defaults {
public:
    // Loads the file when it exists; an unreadable file is logged and starts empty.
    explicit Defaults(std::filesystem::path file);

    std::optional<boost::json::value> objectForKey(std::string_view key) const;
    std::optional<std::string> stringForKey(std::string_view key) const;
    void setObject(std::string_view key, boost::json::value value);
    void removeObject(std::string_view key);
    // Registered defaults answer where nothing is stored; they are kept in memory only.
    void registerDefaults(const boost::json::object& values);
    // Writes stored values to the file; true when written (or nothing to write).
    bool flush();

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    mutable std::mutex mutex_;
    boost::json::object stored_;
    boost::json::object registered_;
    bool dirty_ = false;
};

}  // namespace brv::platform
