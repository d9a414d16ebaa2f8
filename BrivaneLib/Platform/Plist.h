#pragma once
// XML property lists, read into and written from JSON values. <data> reads as its Base64 text and
// <date> as its ISO 8601 text; <integer> as int64, <real> as double.
#include <boost/json/value.hpp>

#include <filesystem>
#include <string>
#include <string_view>

#include "Result.h"

namespace brv::platform::plist {

Result<boost::json::value> parse(std::string_view xml);
Result<boost::json::value> readFile(const std::filesystem::path& path);
std::string serialize(const boost::json::value& value);
// Writes through a temporary file and a rename, so a crash never leaves half a file.
Result<bool> writeFile(const std::filesystem::path& path, const boost::json::value& value);

}  // namespace brv::platform::plist
