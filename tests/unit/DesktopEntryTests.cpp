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
    EXPECT_EQ(bundleURLSchemes(*bundle), (std::vector<std::string>{"hello", "h2.x+y"}));
    EXPECT_EQ(desktopEntryFileName(*bundle), "brivane-org.brivane.test.desktop");
    const std::string text = desktopEntryText(*bundle, "/opt/b\\in/brivane");
    EXPECT_NE(text.find("Name=Hello\n"), std::string::npos) << text;
    EXPECT_NE(text.find("MimeType=x-scheme-handler/hello;x-scheme-handler/h2.x+y;\n"),
              std::string::npos);
    // Inside the quotes ", $ and \ get a backslash; the value's own escaping doubles backslashes.
    const std::string quoted = bundle->path().parent_path().string() + R"(/My \\"App\\"\\$)";
    EXPECT_NE(text.find("Exec=\"/opt/b\\\\\\\\in/brivane\" run \"" + quoted + "\" %u\n"),
              std::string::npos)
        << text;
}

TEST(DesktopEntry, CommandLine) {
    EXPECT_EQ(parseCommandLine({"register", "b"}).registerBundle, "b");
    EXPECT_FALSE(parseCommandLine({"register"}).error.empty());
}

}  // namespace
}  // namespace brv
