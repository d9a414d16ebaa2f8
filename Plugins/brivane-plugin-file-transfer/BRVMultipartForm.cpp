/*
 * Builds the text that surrounds an uploaded file in a multipart/form-data body, keeping the
 * file's own bytes out of it. build first checks every name that goes into a header line, then
 * writes one part per scalar entry of params, then the file part's head with its Content-Length,
 * and finally the closing boundary. The caller sends before, the file, then after.
 */
#include "BRVMultipartForm.h"

#include <fmt/format.h>

namespace brv {
namespace {

// A name inside Content-Disposition's quotes.
std::string quotedName(std::string_view name) {
    // Only '"' is rewritten. Line breaks and NUL are not handled here because build refuses them
    // first, so a name such as a"b goes out as a%22b.
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c == '"') {
            out += "%22";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

bool BRVMultipartForm::isHeaderSafe(std::string_view text) {
    // The view is given its length of 3 so that the NUL is searched for as well; built from the
    // literal alone, it would stop at the NUL and hold only CR and LF.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::optional<std::string> BRVMultipartForm::fieldValue(const boost::json::value& value) {
    if (value.is_string()) return std::string(value.get_string());
    if (value.is_bool()) return value.get_bool() ? "1" : "0";
    if (value.is_int64()) return std::to_string(value.get_int64());
    if (value.is_uint64()) return std::to_string(value.get_uint64());
    if (value.is_double()) return fmt::format("{}", value.get_double());
    return std::nullopt;
}

std::optional<BRVMultipartForm> BRVMultipartForm::build(
    const boost::json::object* params, std::string_view fileKey, std::string_view fileName,
    const std::optional<std::string>& mimeType, std::uint64_t fileLength, std::string* badField) {
    // Every refusal goes through here, so badField is written only when build fails and only when
    // the caller passed somewhere to put it.
    auto refuse = [badField](std::string_view field) -> std::optional<BRVMultipartForm> {
        if (badField) *badField = field;
        return std::nullopt;
    };
    // Checked before any text is written, so a refused call leaves nothing half built.
    if (!isHeaderSafe(fileKey)) return refuse("fileKey");
    if (!isHeaderSafe(fileName)) return refuse("fileName");
    if (mimeType && !isHeaderSafe(*mimeType)) return refuse("mimeType");
    BRVMultipartForm form;
    if (params) {
        for (const auto& [key, value] : *params) {
            // This key never becomes a form part.
            if (key == "__cookie") continue;
            auto text = fieldValue(value);
            // Null, object and array values are dropped before their key is checked, so an unsafe
            // key on such a value does not cause a refusal.
            if (!text) continue;
            if (!isHeaderSafe(key)) return refuse("params");
            fmt::format_to(std::back_inserter(form.before),
                           "--{}\r\nContent-Disposition: form-data; name=\"{}\"\r\n\r\n",
                           kBRVFormBoundary, quotedName(key));
            form.before += *text;
            form.before += "\r\n";
        }
    }
    fmt::format_to(std::back_inserter(form.before),
                   "--{}\r\nContent-Disposition: form-data; name=\"{}\"; filename=\"{}\"\r\n",
                   kBRVFormBoundary, quotedName(fileKey), quotedName(fileName));
    if (mimeType)
        fmt::format_to(std::back_inserter(form.before), "Content-Type: {}\r\n", *mimeType);
    // The length is the caller's figure and is not checked against the bytes that are actually
    // sent.
    fmt::format_to(std::back_inserter(form.before), "Content-Length: {}\r\n\r\n", fileLength);
    // The final boundary carries the trailing "--" that ends the body. The CRLF before it ends the
    // file's bytes.
    form.after = fmt::format("\r\n--{}--\r\n", kBRVFormBoundary);
    return form;
}

}  // namespace brv
