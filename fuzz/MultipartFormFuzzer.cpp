// The multipart builder's inputs from the page: params (any JSON), fileKey, fileName and the MIME
// type. Besides the sanitizers, it checks that a built form never lets page text end a part's
// header early (no line break outside the places the format puts them), that every name stays
// inside its quotes, and that the form ends with the closing boundary.
#include <boost/json/parse.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "BRVMultipartForm.h"

namespace {
using namespace brv;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "multipart form fuzzer: %s\n", what.c_str());
    std::abort();
}

// Every header line of the "before" block: between "--boundary\r\n" and the blank line.
void checkHeaders(const std::string& before) {
    const std::string opener = "--" + std::string(kBRVFormBoundary) + "\r\n";
    std::size_t at = 0;
    while ((at = before.find(opener, at)) != std::string::npos) {
        at += opener.size();
        const auto end = before.find("\r\n\r\n", at);
        if (end == std::string::npos) fail("a part header without its blank line");
        std::string_view head(before.data() + at, end - at);
        std::size_t lines = 1;
        for (std::size_t i = 0; i + 1 < head.size(); ++i) lines += head.substr(i, 2) == "\r\n";
        if (!head.starts_with("Content-Disposition: form-data; name=\"")) {
            fail("a part header that does not start with its disposition");
        }
        // The disposition holds exactly its own quotes: name="..." and maybe filename="...".
        const auto first = head.substr(0, head.find("\r\n"));
        std::size_t quotes = 0;
        for (char c : first) quotes += c == '"';
        if (quotes != 2 && quotes != 4) fail("a quote escaped a name");
        if (lines > 3) fail("a header line too many");
        at = end + 4;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Four fields split by NUL-free markers: params JSON \x01 fileKey \x01 fileName \x01 mime.
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string fields[4];
    for (int i = 0; i < 4; ++i) {
        const auto cut = input.find('\x01');
        fields[i] = std::string(input.substr(0, cut));
        input = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
    }
    boost::system::error_code ec;
    auto params = boost::json::parse(fields[0], ec);
    const boost::json::object* object = !ec && params.is_object() ? &params.get_object() : nullptr;
    std::optional<std::string> mime;
    if (!fields[3].empty()) mime = fields[3];
    auto form = BRVMultipartForm::build(object, fields[1], fields[2], mime, size);
    if (!form) return 0;
    checkHeaders(form->before);
    if (form->after != "\r\n--" + std::string(kBRVFormBoundary) + "--\r\n")
        fail("closing boundary");
    if (!form->before.ends_with("Content-Length: " + std::to_string(size) + "\r\n\r\n")) {
        fail("file part head");
    }
    return 0;
}
