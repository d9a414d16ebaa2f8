/*
 * Converts between XML property lists and JSON values. Reading runs Expat with a Reader whose
 * callbacks keep a stack of open dicts and arrays: each finished element becomes a value that is
 * stored into the innermost open container, or becomes the root when none is open. Writing walks
 * the value with its own stack of containers and next indices, emitting tab-indented XML.
 * writeFile writes to a fresh temporary file and renames it over the target. Both directions
 * refuse nesting deeper than kMaxDepth.
 */
#include "Plist.h"

#include "RegularFile.h"
#include "XMLParser.h"

#include <expat.h>
#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>
#include <boost/json.hpp>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

namespace brv::platform::plist {
namespace json = boost::json;

namespace {
// A <real> in the C form, whatever the process locale; the unread rest is ignored.
double readReal(const std::string& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    while (first != last && (*first == ' ' || *first == '\t' || *first == '\n')) ++first;
    // from_chars takes no leading '+', so one is skipped: " +1.5e3" reads 1500. Where nothing
    // parses, from_chars leaves value untouched and 0 is returned.
    if (first != last && *first == '+') ++first;
    double value = 0;
    std::from_chars(first, last, value);
    return value;
}

// The state Expat's callbacks share through the user-data pointer: onStart opens a frame for each
// dict or array, onEnd turns each finished element into a value and stores it.
struct Reader {
    struct Frame {
        json::value value;
        std::string pendingKey;  // for dicts: the key read before the next value
        bool haveKey = false;
    };
    std::vector<Frame> stack;  // open arrays and dicts
    json::value root;
    bool haveRoot = false;
    // Character data since the last start or end tag; every start and end clears it, so a key or
    // scalar gets only its own text.
    std::string text;
    // Only the first failure is kept; once it is set, the start and end callbacks ignore
    // everything else.
    std::string error;
    XML_Parser parser = nullptr;
    Lines* lines = nullptr;

    long line() const { return static_cast<long>(XML_GetCurrentLineNumber(parser)); }

    // With no open container the value becomes the root, and a later top-level value replaces an
    // earlier one.
    void store(json::value v) {
        if (stack.empty()) {
            root = std::move(v);
            haveRoot = true;
            return;
        }
        Frame& top = stack.back();
        if (top.value.is_array()) {
            top.value.as_array().push_back(std::move(v));
        } else if (top.haveKey) {
            // A duplicate key overwrites: the later value wins.
            top.value.as_object()[top.pendingKey] = std::move(v);
            top.haveKey = false;
        } else {
            fail("value without a key in a dict");
        }
    }

    // Keeps the first message and, when positions are wanted, the line where it happened.
    void fail(std::string message) {
        if (!error.empty()) return;
        error = std::move(message);
        if (lines) lines->error = line();
    }

    static void onStart(void* data, const XML_Char* name, const XML_Char**) {
        auto* r = static_cast<Reader*>(data);
        std::string_view n(name);
        if (!r->error.empty()) return;
        r->text.clear();
        // Records the line of each value directly in the top-level dict. For
        // <dict><key>A</key><integer>1</integer>, stack size is 1 with key A pending when
        // <integer> opens. A nested value's children see a deeper stack and are not recorded.
        if (r->lines && r->stack.size() == 1 && r->stack[0].haveKey && n != "key") {
            r->lines->topLevelValues[r->stack[0].pendingKey] = r->line();
        }
        // Other elements, plist included, open no frame; scalars are built from their text in
        // onEnd.
        if (n != "dict" && n != "array") return;
        // Refused past the cap: a nested value is copied and freed recursively wherever it goes.
        if (r->stack.size() >= kMaxDepth) {
            r->fail(fmt::format("the property list is nested deeper than {} levels", kMaxDepth));
            // Stopping makes XML_Parse fail, but parse() reports this reader's message ahead of
            // Expat's.
            XML_StopParser(r->parser, XML_FALSE);
            return;
        }
        if (n == "dict") r->stack.push_back({json::object{}, {}, false});
        if (n == "array") r->stack.push_back({json::array{}, {}, false});
    }

    static void onEnd(void* data, const XML_Char* name) {
        auto* r = static_cast<Reader*>(data);
        std::string_view n(name);
        if (!r->error.empty()) return;
        if (n == "dict" || n == "array") {
            json::value v = std::move(r->stack.back().value);
            r->stack.pop_back();
            r->store(std::move(v));
        } else if (n == "key") {
            // A key outside a dict is ignored.
            if (!r->stack.empty() && r->stack.back().value.is_object()) {
                r->stack.back().pendingKey = r->text;
                r->stack.back().haveKey = true;
            }
        } else if (n == "string" || n == "date") {
            r->store(json::string(r->text));
        } else if (n == "data") {
            // Base64 text loses its whitespace: "AAEC\n  AwQ=" is stored as "AAECAwQ=".
            std::string compact;
            for (char c : r->text)
                if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
            r->store(json::string(compact));
        } else if (n == "integer") {
            // Text that is not a number reads as 0, and one beyond int64 is clamped to its limit.
            r->store(static_cast<std::int64_t>(std::strtoll(r->text.c_str(), nullptr, 10)));
        } else if (n == "real") {
            r->store(readReal(r->text));
        } else if (n == "true" || n == "false") {
            // Elements the reader does not know store nothing.
            r->store(n == "true");
        }
        r->text.clear();
    }

    // Expat may deliver one element's text in several pieces, so they are appended.
    static void onText(void* data, const XML_Char* s, int len) {
        static_cast<Reader*>(data)->text.append(s, static_cast<std::size_t>(len));
    }
};

void appendIndent(std::string& out, std::size_t depth) {
    out.append(depth, '\t');
}

// A value that holds no other: one line.
void writeScalar(std::string& out, const json::value& v, std::size_t depth) {
    // Null is written as an empty string; serialize() never passes a container here.
    appendIndent(out, depth);
    switch (v.kind()) {
        case json::kind::string:
            out += "<string>";
            appendEscapedText(out, v.as_string());
            out += "</string>\n";
            break;
        case json::kind::bool_:
            out += v.as_bool() ? "<true/>\n" : "<false/>\n";
            break;
        case json::kind::int64:
            out += fmt::format("<integer>{}</integer>\n", v.as_int64());
            break;
        case json::kind::uint64:
            out += fmt::format("<integer>{}</integer>\n", v.as_uint64());
            break;
        case json::kind::double_:
            out += fmt::format("<real>{}</real>\n", v.as_double());
            break;
        case json::kind::null:
        case json::kind::object:
        case json::kind::array:
            out += "<string></string>\n";
            break;
    }
}

}  // namespace

Result<json::value> parse(std::string_view xml, Lines* lines) {
    Reader reader;
    // The parser is freed on every return.
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
        XML_ParserCreate("UTF-8"), &XML_ParserFree);
    if (!parser) return Error{1, "cannot create XML parser"};
    // The length goes to XML_Parse as an int, so a larger text cannot be passed in one call.
    if (xml.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return Error{2, "the property list is too large"};
    }
    reader.parser = parser.get();
    reader.lines = lines;
    XML_SetUserData(parser.get(), &reader);
    XML_SetElementHandler(parser.get(), &Reader::onStart, &Reader::onEnd);
    XML_SetCharacterDataHandler(parser.get(), &Reader::onText);
    // The whole text is passed in one call, marked final.
    const bool parsed = XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()),
                                  XML_TRUE) != XML_STATUS_ERROR;
    // A reader's own error stops the parse: it is the one to report.
    if (!reader.error.empty()) return Error{3, reader.error};
    if (!parsed) {
        if (lines) lines->error = static_cast<long>(XML_GetCurrentLineNumber(parser.get()));
        return Error{2, fmt::format("property list parse error line {} col {}: {}",
                                    XML_GetCurrentLineNumber(parser.get()),
                                    XML_GetCurrentColumnNumber(parser.get()),
                                    XML_ErrorString(XML_GetErrorCode(parser.get())))};
    }
    // A list with no value, such as <plist/>, fails here.
    if (!reader.haveRoot) return Error{4, "property list holds no value"};
    return std::move(reader.root);
}

Result<json::value> readFile(const std::filesystem::path& path, Lines* lines) {
    auto text = readRegularFile(path);
    // Any failure to read the file is reported with code 5 and the reader's message.
    if (!text) return Error{5, text.error().message};
    return parse(*text, lines);
}

Result<std::string> serialize(const json::value& value) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<plist version=\"1.0\">\n";
    // Written with a stack of its own: a value's depth never becomes the thread's.
    struct Open {
        const json::value* container;
        std::size_t next;  // the index of the next item to write
    };
    std::vector<Open> open;
    // Writes a value at the depth of the open containers; a container is opened, to be filled by
    // the loop below.
    auto start = [&](const json::value& v) {
        // The depth is the count of open containers: a root dict's tag sits at depth 0, and its
        // keys and values at depth 1.
        const std::size_t depth = open.size();
        if (!v.is_object() && !v.is_array()) {
            writeScalar(out, v, depth);
            return true;
        }
        // A container opened at depth kMaxDepth would be one level too many, so every walk stays
        // within kMaxDepth nested containers.
        if (depth >= kMaxDepth) return false;
        appendIndent(out, depth);
        out += v.is_object() ? "<dict>\n" : "<array>\n";
        open.push_back({&v, 0});
        return true;
    };
    const Error tooDeep{8, fmt::format("the value is nested deeper than {} levels", kMaxDepth)};
    if (!start(value)) return tooDeep;
    while (!open.empty()) {
        const json::value& container = *open.back().container;
        // The index advances before its item is written, so when a nested container closes, the
        // loop resumes with the item after it.
        const std::size_t index = open.back().next++;
        if (const auto* object = container.if_object(); object && index < object->size()) {
            // Object entries are visited by position in the order they are stored.
            const auto& item = *(object->begin() + static_cast<std::ptrdiff_t>(index));
            appendIndent(out, open.size());
            out += "<key>";
            appendEscapedText(out, item.key());
            out += "</key>\n";
            if (!start(item.value())) return tooDeep;
            continue;
        }
        if (const auto* array = container.if_array(); array && index < array->size()) {
            if (!start((*array)[index])) return tooDeep;
            continue;
        }
        // Once the index passes the last item, the container closes at its own depth: for a root
        // dict, "</dict>" at depth 0.
        open.pop_back();
        appendIndent(out, open.size());
        out += container.is_object() ? "</dict>\n" : "</array>\n";
    }
    out += "</plist>\n";
    return out;
}

Result<bool> writeFile(const std::filesystem::path& path, const json::value& value) {
    std::error_code ec;
    // A failure to create the folder is ignored here; it shows when the temporary file cannot be
    // opened.
    std::filesystem::create_directories(path.parent_path(), ec);
    auto tmp = path;
    tmp += ".tmp";
    // A fresh file of our own: whatever lies at the temporary name (a link to elsewhere
    // included) goes first, and the file is created only if nothing took the name meanwhile.
    std::filesystem::remove(tmp, ec);
    // Serialized before any file is made, so a value that is too deep leaves no temporary behind.
    auto serialized = plist::serialize(value);
    if (!serialized) {
        return Error{serialized.error().code,
                     fmt::format("cannot write {}: {}", path.string(), serialized.error().message)};
    }
    const std::string& text = *serialized;
    // O_EXCL and O_NOFOLLOW make the open fail if anything took the name after the removal; the
    // file is private to this user.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return Error{6, fmt::format("cannot write {}", tmp.string())};
    std::size_t done = 0;
    // Short writes continue and EINTR retries; any other failure ends the loop and is caught by
    // the count check below.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // A failed close counts as a failed write; the partial temporary is removed and the target is
    // left as it was.
    if (::close(fd) != 0 || done != text.size()) {
        std::filesystem::remove(tmp, ec);
        return Error{6, fmt::format("cannot write {}", tmp.string())};
    }
    // The rename replaces the target in one step, so readers see either the old file or the whole
    // new one.
    std::filesystem::rename(tmp, path, ec);
    if (ec) return Error{7, fmt::format("cannot replace {}: {}", path.string(), ec.message())};
    return true;
}

}  // namespace brv::platform::plist
