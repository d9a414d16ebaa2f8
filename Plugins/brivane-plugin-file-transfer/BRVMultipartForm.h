#pragma once
// The multipart/form-data blocks around an uploaded file: the form fields and the file part's
// head before the file, the closing boundary after it. The boundary is one fixed text.
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brv {

// "+++++", an 18-character reverse-domain name, ".formBoundary": 36 characters.
inline constexpr std::string_view kBRVFormBoundary = "+++++org.brivane.engine.formBoundary";

struct BRVMultipartForm {
    std::string before;  // the fields, then the file part's head
    std::string after;   // the closing boundary

    // None when a name or the MIME type holds a line break or NUL (they would end the part's
    // header early); badField then names the culprit. A '"' in a name is sent as %22.
    static std::optional<BRVMultipartForm> build(const boost::json::object* params,
                                                 std::string_view fileKey,
                                                 std::string_view fileName,
                                                 const std::optional<std::string>& mimeType,
                                                 std::uint64_t fileLength,
                                                 std::string* badField = nullptr);
    // The text a params value is sent as: strings as they are, numbers and booleans in their
    // own string form (true is 1); none for null, objects and arrays (they are left out).
    static std::optional<std::string> fieldValue(const boost::json::value& value);
    // True when the text may stand in a header line (no CR, LF or NUL).
    static bool isHeaderSafe(std::string_view text);
};

}  // namespace brv
