#include "Plist.h"

#include "XMLParser.h"

#include <expat.h>
#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>
#include <boost/json.hpp>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace brv::platform::plist {
namespace json = boost::json;

namespace {
// A <real> in the C form, whatever the process locale; the unread rest is ignored.
double readReal(const std::string& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    while (first != last && (*first == ' ' || *first == '\t' || *first == '\n')) ++first;
    if (first != last && *first == '+') ++first;
    double value = 0;
    std::from_chars(first, last, value);
    return value;
}

struct Reader {
    struct Frame {
        json::value value;
        std::string pendingKey;  // for dicts: the key read before the next value
        bool haveKey = false;
    };
    std::vector<Frame> stack;  // open arrays and dicts
    json::value root;
    bool haveRoot = false;
    std::string text;
    std::string error;
    XML_Parser parser = nullptr;
    Lines* lines = nullptr;

    long line() const { return static_cast<long>(XML_GetCurrentLineNumber(parser)); }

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
            top.value.as_object()[top.pendingKey] = std::move(v);
            top.haveKey = false;
        } else if (error.empty()) {
            error = "value without a key in a dict";
            if (lines) lines->error = line();
        }
    }

    static void onStart(void* data, const XML_Char* name, const XML_Char**) {
        auto* r = static_cast<Reader*>(data);
        std::string_view n(name);
        r->text.clear();
        if (r->lines && r->stack.size() == 1 && r->stack[0].haveKey && n != "key") {
            r->lines->topLevelValues[r->stack[0].pendingKey] = r->line();
        }
        if (n == "dict") r->stack.push_back({json::object{}, {}, false});
        if (n == "array") r->stack.push_back({json::array{}, {}, false});
    }

    static void onEnd(void* data, const XML_Char* name) {
        auto* r = static_cast<Reader*>(data);
        std::string_view n(name);
        if (n == "dict" || n == "array") {
            json::value v = std::move(r->stack.back().value);
            r->stack.pop_back();
            r->store(std::move(v));
        } else if (n == "key") {
            if (!r->stack.empty() && r->stack.back().value.is_object()) {
                r->stack.back().pendingKey = r->text;
                r->stack.back().haveKey = true;
            }
        } else if (n == "string" || n == "date") {
            r->store(json::string(r->text));
        } else if (n == "data") {
            std::string compact;
            for (char c : r->text)
                if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
            r->store(json::string(compact));
        } else if (n == "integer") {
            r->store(static_cast<std::int64_t>(std::strtoll(r->text.c_str(), nullptr, 10)));
        } else if (n == "real") {
            r->store(readReal(r->text));
        } else if (n == "true" || n == "false") {
            r->store(n == "true");
        }
        r->text.clear();
    }

    static void onText(void* data, const XML_Char* s, int len) {
        static_cast<Reader*>(data)->text.append(s, static_cast<std::size_t>(len));
    }
};

void write(std::string& out, const json::value& v, int depth) {
    std::string indent(static_cast<std::size_t>(depth), '\t');
    switch (v.kind()) {
        case json::kind::object:
            out += indent + "<dict>\n";
            for (const auto& [k, item] : v.as_object()) {
                out += indent + "\t<key>";
                appendEscapedText(out, k);
                out += "</key>\n";
                write(out, item, depth + 1);
            }
            out += indent + "</dict>\n";
            break;
        case json::kind::array:
            out += indent + "<array>\n";
            for (const auto& item : v.as_array()) write(out, item, depth + 1);
            out += indent + "</array>\n";
            break;
        case json::kind::string:
            out += indent + "<string>";
            appendEscapedText(out, v.as_string());
            out += "</string>\n";
            break;
        case json::kind::bool_:
            out += indent + (v.as_bool() ? "<true/>\n" : "<false/>\n");
            break;
        case json::kind::int64:
            out += fmt::format("{}<integer>{}</integer>\n", indent, v.as_int64());
            break;
        case json::kind::uint64:
            out += fmt::format("{}<integer>{}</integer>\n", indent, v.as_uint64());
            break;
        case json::kind::double_:
            out += fmt::format("{}<real>{}</real>\n", indent, v.as_double());
            break;
        case json::kind::null:
            out += indent + "<string></string>\n";
            break;
    }
}

}  // namespace

Result<json::value> parse(std::string_view xml, Lines* lines) {
    Reader reader;
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
        XML_ParserCreate("UTF-8"), &XML_ParserFree);
    if (!parser) return Error{1, "cannot create XML parser"};
    reader.parser = parser.get();
    reader.lines = lines;
    XML_SetUserData(parser.get(), &reader);
    XML_SetElementHandler(parser.get(), &Reader::onStart, &Reader::onEnd);
    XML_SetCharacterDataHandler(parser.get(), &Reader::onText);
    if (XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE) ==
        XML_STATUS_ERROR) {
        if (lines) lines->error = static_cast<long>(XML_GetCurrentLineNumber(parser.get()));
        return Error{2, fmt::format("property list parse error line {} col {}: {}",
                                    XML_GetCurrentLineNumber(parser.get()),
                                    XML_GetCurrentColumnNumber(parser.get()),
                                    XML_ErrorString(XML_GetErrorCode(parser.get())))};
    }
    if (!reader.error.empty()) return Error{3, reader.error};
    if (!reader.haveRoot) return Error{4, "property list holds no value"};
    return std::move(reader.root);
}

Result<json::value> readFile(const std::filesystem::path& path, Lines* lines) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error{5, fmt::format("cannot read {}", path.string())};
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str(), lines);
}

std::string serialize(const json::value& value) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<plist version=\"1.0\">\n";
    write(out, value, 0);
    out += "</plist>\n";
    return out;
}

Result<bool> writeFile(const std::filesystem::path& path, const json::value& value) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    auto tmp = path;
    tmp += ".tmp";
    // A fresh file of our own: whatever lies at the temporary name (a link to elsewhere
    // included) goes first, and the file is created only if nothing took the name meanwhile.
    std::filesystem::remove(tmp, ec);
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return Error{6, fmt::format("cannot write {}", tmp.string())};
    const std::string text = plist::serialize(value);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 || done != text.size()) {
        std::filesystem::remove(tmp, ec);
        return Error{6, fmt::format("cannot write {}", tmp.string())};
    }
    std::filesystem::rename(tmp, path, ec);
    if (ec) return Error{7, fmt::format("cannot replace {}: {}", path.string(), ec.message())};
    return true;
}

}  // namespace brv::platform::plist
