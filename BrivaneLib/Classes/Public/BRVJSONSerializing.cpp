/*
 * Turns JSON values into UTF-8 text and text back into values. The Writer walks a value
 * recursively and appends to the caller's string. It stops at the first value it cannot encode, a
 * number that is not finite or text that is not valid UTF-8, keeps that message, and leaves the
 * text written so far in place. The public functions either return that message (brv_appendJSON)
 * or log it and give none. Parsing feeds the whole text to a Boost.JSON basic_parser with
 * BRVJSONValueBuilder as its handler, and brv_JSONObject also refuses any top-level value other
 * than an array or object.
 */
#include "BRVJSONSerializing.h"

#include <fmt/format.h>
#include <glib.h>
#include <boost/json/basic_parser_impl.hpp>

#include <cmath>
#include <iterator>

#include "BRVJSONValueBuilder.h"
#include "Platform/Log.h"

namespace brv {
namespace json = boost::json;

namespace {

// GLib's validator refuses NUL bytes, which are valid UTF-8 (U+0000, "\u0000" in JSON): the text
// is validated piece by piece between them.
bool isValidUtf8(std::string_view text) {
    // Each pass validates up to the next NUL and then skips it: "a\0b" checks "a" and then "b". An
    // empty text, or one ending in a NUL, leaves the loop with nothing failed and counts as valid.
    while (!text.empty()) {
        const std::size_t nul = text.find('\0');
        const std::string_view piece = text.substr(0, nul);
        if (!g_utf8_validate_len(piece.data(), piece.size(), nullptr)) return false;
        if (nul == std::string_view::npos) break;
        text.remove_prefix(nul + 1);
    }
    return true;
}

class Writer {
public:
    Writer(std::string& out, bool pretty) : out_(out), pretty_(pretty) {}

    // Returns false as soon as any nested write fails, so the caller sees the first error only;
    // depth is used only to indent pretty output.
    bool write(const json::value& value, int depth) {
        switch (value.kind()) {
            case json::kind::null:
                out_ += "null";
                return true;
            case json::kind::bool_:
                out_ += value.get_bool() ? "true" : "false";
                return true;
            case json::kind::int64:
                fmt::format_to(std::back_inserter(out_), "{}", value.get_int64());
                return true;
            case json::kind::uint64:
                fmt::format_to(std::back_inserter(out_), "{}", value.get_uint64());
                return true;
            case json::kind::double_: {
                double d = value.get_double();
                if (!std::isfinite(d))
                    return fail("Invalid number value (NaN or infinity) in JSON write");
                // Shortest text that reads back as the same double.
                fmt::format_to(std::back_inserter(out_), "{}", d);
                return true;
            }
            case json::kind::string:
                return writeString(value.get_string());
            case json::kind::array:
                return writeArray(value.get_array(), depth);
            case json::kind::object:
                return writeObject(value.get_object(), depth);
        }
        return fail("Unknown JSON value kind");
    }

    const std::string& error() const { return error_; }

    bool fail(std::string message) {
        error_ = std::move(message);
        return false;
    }

    // Compact output gets no white space at all; pretty output at depth 2 gets a new line and four
    // spaces.
    void newline(int depth) {
        if (!pretty_) return;
        out_ += '\n';
        out_.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    // Pretty [1,2] at depth 0 becomes "[\n  1,\n  2\n]": the comma goes before each later item,
    // each item starts on its own line one level deeper, and the bracket closes at the array's own
    // depth.
    bool writeArray(const json::array& array, int depth) {
        // An empty array is written as "[]" with no new line, even when pretty.
        if (array.empty()) {
            out_ += "[]";
            return true;
        }
        out_ += '[';
        bool first = true;
        for (const json::value& item : array) {
            if (!first) out_ += ',';
            first = false;
            newline(depth + 1);
            if (!write(item, depth + 1)) return false;
        }
        newline(depth);
        out_ += ']';
        return true;
    }

    bool writeObject(const json::object& object, int depth) {
        if (object.empty()) {
            out_ += "{}";
            return true;
        }
        out_ += '{';
        bool first = true;
        for (const auto& member : object) {
            if (!first) out_ += ',';
            first = false;
            newline(depth + 1);
            // Keys go through the same UTF-8 check and escaping as string values.
            if (!writeString(member.key())) return false;
            out_ += pretty_ ? " : " : ":";
            if (!write(member.value(), depth + 1)) return false;
        }
        newline(depth);
        out_ += '}';
        return true;
    }

    // Bytes that need no escape are copied in runs, with run marking where the pending run starts.
    // Bytes of 0x80 and above pass as they are because the text was validated first.
    bool writeString(std::string_view text) {
        if (!isValidUtf8(text)) {
            return fail("Invalid UTF-8 text in JSON write");
        }
        static constexpr char kHex[] = "0123456789abcdef";
        out_.reserve(out_.size() + text.size() + 2);
        out_ += '"';
        std::size_t run = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c >= 0x20 && c != '"' && c != '\\') continue;
            out_.append(text.data() + run, i - run);
            run = i + 1;
            switch (c) {
                case '"':
                    out_ += "\\\"";
                    break;
                case '\\':
                    out_ += "\\\\";
                    break;
                case '\n':
                    out_ += "\\n";
                    break;
                case '\r':
                    out_ += "\\r";
                    break;
                case '\t':
                    out_ += "\\t";
                    break;
                case '\b':
                    out_ += "\\b";
                    break;
                case '\f':
                    out_ += "\\f";
                    break;
                default:
                    out_ += "\\u00";
                    out_ += kHex[c >> 4];
                    out_ += kHex[c & 0xF];
            }
        }
        out_.append(text.data() + run, text.size() - run);
        out_ += '"';
        return true;
    }

    std::string& out_;
    bool pretty_;
    std::string error_;
};

// Returns none and fills error on failure; the message carries the count of characters consumed
// before the parser stopped.
std::optional<json::value> parse(std::string_view text, std::string& error) {
    json::parse_options options;
    options.max_depth = kBRVJSONMaxDepth;
    json::basic_parser<BRVJSONValueBuilder> parser(options);
    // The builder must start empty, because release() expects exactly the one value built from
    // this text.
    parser.handler().reset();
    json::error_code ec;
    // more is false, so the text must hold the whole value; an unfinished value is an error rather
    // than a wait for more input.
    std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    // A complete value with bytes left unread after it is refused as extra data.
    if (!ec && used < text.size()) ec = json::error::extra_data;
    if (ec) {
        error = fmt::format("{} (around character {})", ec.message(), used);
        return std::nullopt;
    }
    return parser.handler().release();
}

}  // namespace

// Gives none on success; on failure out is not rolled back.
std::optional<std::string> brv_appendJSON(std::string& out, const json::value& value, bool pretty) {
    Writer writer(out, pretty);
    if (writer.write(value, 0)) return std::nullopt;
    return writer.error();
}

// Writes the array directly at depth 0 in compact form.
std::optional<std::string> brv_JSONString(const json::array& array) {
    std::string out;
    Writer writer(out, false);
    if (!writer.writeArray(array, 0)) {
        platform::logf("NSArray JSONString error: {}", writer.error());
        return std::nullopt;
    }
    return out;
}

// Writes the object directly at depth 0 in pretty form.
std::optional<std::string> brv_JSONString(const json::object& dictionary) {
    std::string out;
    Writer writer(out, true);
    if (!writer.writeObject(dictionary, 0)) {
        platform::logf("NSDictionary JSONString error: {}", writer.error());
        return std::nullopt;
    }
    return out;
}

std::optional<json::value> brv_JSONObject(std::string_view text) {
    std::string error;
    auto value = parse(text, error);
    // A bare scalar parses fine but is refused here. The log line then includes the whole input
    // text.
    if (value && !value->is_array() && !value->is_object()) {
        value.reset();
        error = "JSON text did not start with array or object";
    }
    if (!value) platform::logf("NSString JSONObject error: {}, Malformed Data: {}", error, text);
    return value;
}

std::optional<json::value> brv_JSONFragment(std::string_view text) {
    std::string error;
    auto value = parse(text, error);
    // Unlike brv_JSONObject, the log line leaves out the input text.
    if (!value) platform::logf("NSString JSONObject error: {}", error);
    return value;
}

bool brv_isValidUTF8(std::string_view text) {
    return isValidUtf8(text);
}

}  // namespace brv
