#pragma once
// JSON text to and from values, for the bridge and for plug-ins. Text is UTF-8. Failures are
// logged with fixed lines and give none.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace brv {

// Compact JSON text of an array (no white space added). Failure logs
// "NSArray JSONString error: <description>".
std::optional<std::string> brv_JSONString(const boost::json::array& array);
// Pretty-printed JSON text of a dictionary (new lines, two-space indentation). Failure logs
// "NSDictionary JSONString error: <description>".
std::optional<std::string> brv_JSONString(const boost::json::object& dictionary);
// The array or dictionary the text holds. Failure (including any other top-level value) logs
// "NSString JSONObject error: <description>, Malformed Data: <text>".
std::optional<boost::json::value> brv_JSONObject(std::string_view text);
// Any JSON value, bare strings, numbers, booleans and null included. Failure logs
// "NSString JSONObject error: <description>".
std::optional<boost::json::value> brv_JSONFragment(std::string_view text);

// Appends the JSON text of a value to out without logging. Returns the error description when the
// value cannot be encoded (a number that is not finite, text that is not valid UTF-8); out then
// holds a partial text.
std::optional<std::string> brv_appendJSON(std::string& out, const boost::json::value& value,
                                          bool pretty = false);

// True when the text is UTF-8; NUL bytes (U+0000) are valid text too.
bool brv_isValidUTF8(std::string_view text);

// Nesting deeper than this is refused when parsing.
inline constexpr std::size_t kBRVJSONMaxDepth = 512;

}  // namespace brv
