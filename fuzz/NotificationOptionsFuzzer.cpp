// Options objects from the page -> notification content, actions, category and trigger, and the
// JSON the page gets back. Besides the sanitizers, it checks that every trigger can be handed to
// the centre, that a base64 attachment's file stays inside tmp, and that the options read back
// from a request are the page's own.
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>

#include <unistd.h>

#include "FuzzJSON.h"
#include "Platform/Log.h"
#include "Platform/memory/MemoryPlatform.h"
#include "ZNTLocalNotificationRequest.h"
#include "ZNTNotificationContent.h"

namespace {
namespace json = boost::json;
using namespace brv;

// Prints what broke and aborts, so libFuzzer keeps the input as a crash.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "notification options fuzzer: %s\n", what.c_str());
    std::abort();
}

// Creates the parent folders before opening the file, so each bundle file can be written without
// preparing its folder first.
void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Set once in LLVMFuzzerInitialize and read by every run. gRoot holds the bundle and home, and
// gTmp is the folder that base64 attachments must land in.
std::filesystem::path gRoot;
std::filesystem::path gTmp;

void check(const json::object& options) {
    ZNTNotificationContent content(options);
    const platform::NotificationRequest request = content.request();
    // An interval must be at least 0.0099 s, and a repeating one at least 60 s. The negated
    // comparisons also fail on NaN.
    if (const auto* interval = std::get_if<platform::TimeIntervalTrigger>(&request.trigger)) {
        if (!(interval->seconds >= 0.0099)) fail("interval below the minimum");
        if (interval->repeats && !(interval->seconds >= 60)) fail("repeating below 60 s");
    }
    // Asking for the next date after now exercises the components under the sanitizers. The date
    // itself is discarded.
    if (const auto* calendar = std::get_if<platform::CalendarTrigger>(&request.trigger)) {
        (void)calendar->dateComponents.nextDateAfter(std::chrono::system_clock::now());
    }
    for (const auto& attachment : content.attachments) {
        if (attachment.identifier.rfind("base64:", 0) != 0) continue;
        const auto expected = "file://" + gTmp.string() + "/";
        if (attachment.url.rfind(expected, 0) != 0 ||
            attachment.url.find('/', expected.size()) != std::string::npos) {
            fail("base64 attachment outside tmp: " + attachment.url);
        }
    }
    (void)content.category();
    // The request read back must give the page's options exactly, apart from "updatedAt", which is
    // taken out of the expectation.
    ZNTLocalNotificationRequest back(request);
    json::object info = back.options().userInfo();
    json::object expected = options;
    expected.erase("updatedAt");
    if (info != expected) fail("options changed on the way back");
    // Encoding may give nothing. When it gives text, that text must be one line and parse back to
    // the expected options, with doubles compared by sameJSON's tolerance.
    if (auto text = back.encodeToJSON()) {
        if (text->find('\n') != std::string::npos) fail("line feed in the event's JSON");
        boost::system::error_code ec;
        json::value parsed = json::parse(*text, ec);
        if (ec || !fuzz::sameJSON(parsed, json::value(expected)))
            fail("event JSON does not read back");
    }
}

}  // namespace

// Runs once before any input. It builds a minimal bundle, installs the in-memory platform on it
// with its home under gRoot, and removes gRoot at exit.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // G_SLICE=always-malloc makes GLib allocate with plain malloc, where the sanitizers can see
    // each block.
    setenv("G_SLICE", "always-malloc", 1);
    gRoot = std::filesystem::temp_directory_path() /
            ("brivane-fuzz-options-" + std::to_string(static_cast<long>(getpid())));
    const auto bundle = gRoot / "bundle";
    write(bundle / "config.xml", "<?xml version=\"1.0\"?><widget id=\"org.brivane.fuzz\"/>");
    write(bundle / "Info.plist",
          "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
          "<string>org.brivane.fuzz</string></dict></plist>");
    write(bundle / "www" / "index.html", "<html></html>");
    auto& platform = platform::memory::MemoryPlatform::install(bundle, gRoot / "home");
    gTmp = platform.home().tmp();
    static platform::LogCapture log;  // keeps the problem lines off the output
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(gRoot, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    boost::system::error_code ec;
    json::value value = json::parse(text, ec);
    // Input that is not a JSON object is skipped without any check.
    if (ec || !value.is_object()) return 0;
    check(value.get_object());
    // Files written for base64 attachments pile up otherwise.
    static int runs = 0;
    // The counter is static, so tmp is cleared on runs 512, 1024 and so on, each time after that
    // run's check has finished.
    if (++runs % 512 == 0) {
        std::error_code removeError;
        std::filesystem::remove_all(gTmp, removeError);
    }
    return 0;
}
