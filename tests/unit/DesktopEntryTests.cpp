/*
 * These tests write an Info.plist into a temporary bundle directory, open it with
 * platform::Bundle, and check the desktop entry text built from it. They also check which URL
 * schemes may be claimed, that control characters in paths are refused, and how command-line
 * arguments are parsed.
 */
#include <gtest/gtest.h>

#include "CommandLine.h"
#include "DesktopEntry.h"
#include "TestSupport.h"

namespace brv {
namespace {

TEST(DesktopEntry, DeclaresTheBundlesSchemesAndQuotesPaths) {
    test::TempDir dir;
    dir.write("My \"App\"$/Info.plist",
              test::infoPlist(
                  "<key>CFBundleName</key><string>Hello</string>"
                  "<key>CFBundleURLTypes</key><array>"
                  "<dict><key>CFBundleURLSchemes</key><array><string>hello</string><string>bad "
                  "scheme</string></array></dict>"
                  "<dict><key>CFBundleURLSchemes</key><array><string>h2.x+y</string></array></dict>"
                  "</array>"));
    auto bundle = platform::Bundle::open(dir.path() / "My \"App\"$");
    ASSERT_TRUE(bundle);
    // The scheme containing a space is dropped, and the others keep their order.
    EXPECT_EQ(bundle->urlSchemes(), (std::vector<std::string>{"hello", "h2.x+y"}));
    EXPECT_EQ(bundle->desktopEntryFileName(), "brivane-org.brivane.test.desktop");
    const std::string text = desktopEntryText(*bundle, "/opt/b\\in/brivane", bundle->urlSchemes());
    EXPECT_NE(text.find("Name=Hello\n"), std::string::npos) << text;
    EXPECT_NE(text.find("MimeType=x-scheme-handler/hello;x-scheme-handler/h2.x+y;\n"),
              std::string::npos);
    // Inside the quotes ", $ and \ get a backslash; the value's own escaping doubles backslashes.
    const std::string quoted = bundle->path().parent_path().string() + R"(/My \\"App\\"\\$)";
    EXPECT_NE(text.find("Exec=\"/opt/b\\\\\\\\in/brivane\" run \"" + quoted + "\" %u\n"),
              std::string::npos)
        << text;
}

// Only the bundle's own schemes are claimed: never the web's or the desktop's, nor one another
// application already handles, unless forced.
TEST(DesktopEntry, ClaimsOnlyTheBundlesOwnSchemes) {
    test::TempDir dir;
    dir.write("b/Info.plist",
              test::infoPlist("<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</"
                              "key><array><string>myapp</string><string>HTTPS</string><string>"
                              "mailto</string><string>file</string><string>taken</string>"
                              "</array></dict></array>"));
    auto bundle = platform::Bundle::open(dir.path() / "b");
    ASSERT_TRUE(bundle);
    auto served = [](const std::string& scheme) { return scheme == "taken"; };
    EXPECT_EQ(registrableSchemes(*bundle, false, served), std::vector<std::string>{"myapp"});
    EXPECT_EQ(registrableSchemes(*bundle, true, served),
              (std::vector<std::string>{"myapp", "HTTPS", "mailto", "file", "taken"}));
}

TEST(DesktopEntry, RefusesPathsWithControlCharacters) {
    test::TempDir dir;
    // A newline in the bundle path would end the Exec line and begin another key, so registration
    // must fail.
    dir.write("b\nExec=evil/Info.plist", test::infoPlist(""));
    auto bundle = platform::Bundle::open(dir.path() / "b\nExec=evil");
    ASSERT_TRUE(bundle);
    auto entry = registerBundle(*bundle, "/usr/bin/brivane");
    ASSERT_FALSE(entry);
    EXPECT_NE(entry.error().message.find("control character"), std::string::npos);
    dir.write("clean/Info.plist", test::infoPlist(""));
    auto clean = platform::Bundle::open(dir.path() / "clean");
    ASSERT_TRUE(clean);
    // A carriage return in the executable path is refused in the same way.
    EXPECT_FALSE(registerBundle(*clean, "/opt/x\rExec=evil/brivane"));
}

TEST(DesktopEntry, CommandLine) {
    // "register" takes the bundle path, and "--force" before it sets forceRegister. Without a
    // path, an error is set.
    EXPECT_EQ(parseCommandLine({"register", "b"}).registerBundle, "b");
    EXPECT_FALSE(parseCommandLine({"register", "b"}).forceRegister);
    EXPECT_TRUE(parseCommandLine({"register", "--force", "b"}).forceRegister);
    EXPECT_FALSE(parseCommandLine({"register"}).error.empty());
    // A URL argument needs a scheme; a bare word or path is no URL.
    const std::pair<const char*, bool> urls[] = {
        {"myapp://x", true}, {"a+b.c-d:y", true}, {"notes.txt", false},
        {"/tmp/x", false},   {"./a:b", false},    {"1x:y", false},
    };
    for (auto [url, ok] : urls) {
        auto parsed = parseCommandLine({"run", "bundle", url});
        EXPECT_EQ(parsed.error.empty(), ok) << url;
        if (ok) {
            EXPECT_EQ(parsed.run->url, url);
        }
    }
}

}  // namespace
}  // namespace brv
