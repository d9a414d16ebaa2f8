#pragma once
// XML property lists, read into and written from JSON values. <data> reads as its Base64 text and
// <date> as its ISO 8601 text; <integer> as int64, <real> as double.
#include <boost/json/value.hpp>

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "Result.h"

namespace brv::platform::plist {

// Where a reader found things, for reports: the line (from 1) of each value of the top-level
// dictionary, by key, and of the error that ended the read (0 when there was none).
struct Lines {
    std::map<std::string, long, std::less<>> topLevelValues;
    long error = 0;
};

// Arrays and dicts nested deeper than this are refused, by the reader and the writer alike (as
// deep as the bridge's JSON): values are copied and freed recursively wherever they go.
inline constexpr std::size_t kMaxDepth = 512;

Result<boost::json::value> parse(std::string_view xml, Lines* lines = nullptr);
// Reads a regular file only, up to kMaxStartupFileSize (RegularFile.h).
Result<boost::json::value> readFile(const std::filesystem::path& path, Lines* lines = nullptr);
// Fails for a value nested deeper than kMaxDepth.
Result<std::string> serialize(const boost::json::value& value);
// Writes through a temporary file and a rename, so a crash never leaves half a file.
Result<bool> writeFile(const std::filesystem::path& path, const boost::json::value& value);

}  // namespace brv::platform::plist
