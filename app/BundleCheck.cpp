/*
 * Checks an app bundle folder before it is run and reports findings, each with a severity, file,
 * line, message and fix. checkBundle runs checkInfo on Info.plist, then checkConfig on config.xml.
 * LocatingReader reads the config, feeding the program's own BRVConfigParser while it records each
 * element's line, attributes and enclosing feature. Findings therefore follow what the program
 * would load and point at where it is. formatFinding renders a finding as two lines of text.
 */
#include "BundleCheck.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "BRVConfigParser.h"
#include "BRVPlugin.h"
#include "BRVPreferences.h"
#include "BRVURL.h"
#include "BRVWhitelist.h"
#include "Platform/Bundle.h"
#include "Platform/Plist.h"
#include "Platform/RegularFile.h"
#include "Platform/XMLParser.h"

namespace brv {
namespace fs = std::filesystem;
using Severity = CheckFinding::Severity;

namespace {

// The preferences the shell and its plug-ins read (lower-case, as preferences are compared).
const std::set<std::string, std::less<>>& knownPreferences() {
    // Built once, on the first call, and lower-cased so a case-insensitive lookup is a plain set
    // search.
    static const std::set<std::string, std::less<>> names = [] {
        std::set<std::string, std::less<>> lowered;
        for (const char* name : {"AllowInlineMediaPlayback",
                                 "AppendUserAgent",
                                 "AutoHideSplashScreen",
                                 "BackgroundColor",
                                 "BackupWebStorage",
                                 "BrivaneDefaultWebViewEngine",
                                 "BrivaneWebViewEngine",
                                 "CameraUsesGeolocation",
                                 "DisallowOverscroll",
                                 "EnableViewportScale",
                                 "ErrorUrl",
                                 "FadeSplashScreen",
                                 "FadeSplashScreenDuration",
                                 "FileTransferAllowTrustAllHosts",
                                 "GapBetweenPages",
                                 "iosExtraFilesystems",
                                 "iosPersistentFileLocation",
                                 "KeyboardDisplayRequiresUserAction",
                                 "MediaPlaybackAllowsAirPlay",
                                 "MediaPlaybackRequiresUserAction",
                                 "OverrideUserAgent",
                                 "PageLength",
                                 "PaginationBreakingMode",
                                 "PaginationMode",
                                 "ShowSplashScreenSpinner",
                                 "SplashScreenDelay",
                                 "SuppressesIncrementalRendering",
                                 "SuppressesLongPressGesture",
                                 "TopActivityIndicator",
                                 "UIWebViewDecelerationSpeed"}) {
            lowered.insert(brv_lowercase(name));
        }
        return lowered;
    }();
    return names;
}

// Hands every event to the program's own config reader and notes where the elements a finding
// can point at are.
class LocatingReader : public platform::XMLParserDelegate {
public:
    struct Located {
        long line;
        platform::XMLAttributes attributes;
        std::string feature;  // for <param>: the enclosing feature's name
    };

    // Forwarding to config first keeps its view the same as the program's. feature_ tags each
    // element with its enclosing feature, so a param knows its feature; elements outside a feature
    // carry an empty name.
    void didStartElement(const std::string& name,
                         const platform::XMLAttributes& attributes) override {
        config.didStartElement(name, attributes);
        if (name == "feature") {
            auto it = attributes.find("name");
            feature_ = it == attributes.end() ? "" : it->second;
        }
        elements[name].push_back({currentLine(), attributes, feature_});
    }
    void didEndElement(const std::string& name) override {
        config.didEndElement(name);
        if (name == "feature") feature_.clear();
    }
    // Only the first error is kept; checkConfig reports it and stops.
    void parseErrorOccurred(long line, long column, const std::string& message) override {
        config.parseErrorOccurred(line, column, message);
        if (!error) error = ParseError{line, column, message};
    }

    struct ParseError {
        long line;
        long column;
        std::string message;
    };
    BRVConfigParser config;
    std::map<std::string, std::vector<Located>> elements;
    std::optional<ParseError> error;

private:
    std::string feature_;
};

// The fix for a bundle file the program refuses to read, when that is the reason.
std::optional<std::string> notARegularFile(const platform::Error& error) {
    if (error.code != platform::kFileNotRegular && error.code != platform::kFileTooLarge) {
        return std::nullopt;
    }
    return fmt::format(
        "make it a regular file (not a FIFO, a device or a folder) of at most {} MiB: the program "
        "reads nothing else",
        platform::kMaxStartupFileSize / (1024 * 1024));
}

// A missing attribute and an empty one both read as the empty string.
std::string attributeOf(const LocatingReader::Located& element, const std::string& name) {
    auto it = element.attributes.find(name);
    return it == element.attributes.end() ? std::string() : it->second;
}

void checkConfig(const fs::path& bundle, std::vector<CheckFinding>& findings) {
    const std::string file = "config.xml";
    // Each finding here names config.xml. A line of 0 means no line is known, and formatFinding
    // then leaves it out.
    auto add = [&](Severity severity, long line, std::string message, std::string fix) {
        findings.push_back({severity, file, line, std::move(message), std::move(fix)});
    };
    // The file as the program reads it, or the reason the program would refuse it.
    auto readable = platform::readRegularFile(bundle / file);
    // A failed read or a missing parser both end the check with a single error.
    auto parser = readable ? platform::XMLParser::withText(std::move(*readable)) : nullptr;
    if (!parser) {
        if (auto problem = notARegularFile(readable.error())) {
            add(Severity::Error, 0, readable.error().message, *problem);
        } else {
            add(Severity::Error, 0, "config.xml is missing or cannot be read",
                "every bundle needs a config.xml: `brivane create` makes one to start from");
        }
        return;
    }
    LocatingReader reader;
    parser->setDelegate(&reader);
    parser->parse();
    if (const auto& error = reader.error) {
        add(Severity::Error, error->line,
            fmt::format("not well-formed XML at column {}: {} (the program stops with \"{}\")",
                        error->column, error->message,
                        brv_configParseErrorMessage(error->line, error->column)),
            "mend the XML there: every element closed, attributes quoted, & written as &amp;");
        return;  // what follows a parse error is not read by the program either
    }

    // Services whose class the program does not have.
    const auto& services = reader.config.pluginsDict();
    // The param name is compared ignoring case, and a param outside any feature is skipped.
    for (const auto& param : reader.elements["param"]) {
        if (brv_lowercase(attributeOf(param, "name")) != "ios-package" || param.feature.empty())
            continue;
        const std::string className = attributeOf(param, "value");
        auto mapped = services.find(brv_lowercase(param.feature));
        // Only the mapping the reader kept (a later one replaces an earlier one).
        if (mapped == services.end() || mapped->second != className) continue;
        if (!BRVPluginFactories::shared().contains(className)) {
            add(Severity::Error, param.line,
                fmt::format("service \"{}\" is mapped to the class \"{}\", which does not exist",
                            param.feature, className),
                "use the class name the service's documentation gives (see the services in a "
                "config.xml made by `brivane create`), or remove the feature");
        }
    }
    // For a start-up service with no mapping, the line is that of the last feature with its name,
    // or 0 when none matches.
    for (const auto& name : reader.config.startupPluginNames()) {
        if (services.count(name)) continue;
        long line = 0;
        for (const auto& feature : reader.elements["feature"])
            if (brv_lowercase(attributeOf(feature, "name")) == name) line = feature.line;
        add(Severity::Error, line,
            fmt::format("service \"{}\" is loaded at start but mapped to no class", name),
            "add <param name=\"ios-package\" value=\"CLASS\"/> to the feature");
    }

    // Preferences nothing reads.
    for (const auto& preference : reader.elements["preference"]) {
        const std::string name = attributeOf(preference, "name");
        // Names are matched case-insensitively against knownPreferences; an unnamed preference
        // gets its own warning.
        if (name.empty()) {
            add(Severity::Warning, preference.line, "a preference without a name is ignored",
                "give it a name=\"...\" attribute or remove it");
        } else if (!knownPreferences().count(brv_lowercase(name))) {
            add(Severity::Warning, preference.line,
                fmt::format("unknown preference \"{}\": nothing reads it", name),
                "check its spelling against the preferences in README.md, or remove it");
        }
    }

    // The start page.
    const std::string startPage = reader.config.startPage().value_or("index.html");
    // This is the line of the last content element, or 0 without one; it also picks which fix text
    // is shown.
    const long contentLine =
        reader.elements["content"].empty() ? 0 : reader.elements["content"].back().line;
    // Start pages containing "://" are not checked. Others resolve under the canonical www/ and
    // must stay inside it and be a regular file. "../secret.html" resolves outside www/ and is
    // reported.
    if (startPage.find("://") == std::string::npos) {
        auto path = brv_urlPath(startPage);
        std::error_code ec;
        const fs::path www = fs::weakly_canonical(bundle / "www", ec);
        const fs::path page =
            path ? fs::weakly_canonical(www / fs::path(*path).relative_path(), ec) : fs::path();
        // The page is inside www/ only when every component of www/ leads the page's path; end
        // marks the first component that differs.
        const auto [end, _] = std::mismatch(www.begin(), www.end(), page.begin(), page.end());
        if (!path || end != www.end() || !fs::is_regular_file(page, ec)) {
            add(Severity::Error, contentLine,
                fmt::format("the start page \"{}\" is not a file in www/", startPage),
                contentLine ? "create it in www/, or name an existing page in <content src>"
                            : "create www/index.html, or name the start page with "
                              "<content src=\"PAGE\"/>");
        }
    }

    // Navigation and intent rules that cannot match what they say.
    for (const char* rule : {"allow-navigation", "allow-intent"}) {
        // Each rule that has an href is checked by BRVWhitelist::entryProblem, whose text goes
        // into the message.
        for (const auto& element : reader.elements[rule]) {
            auto href = element.attributes.find("href");
            if (href == element.attributes.end()) {
                add(Severity::Error, element.line,
                    fmt::format("<{}> without href allows nothing", rule),
                    "add href=\"PATTERN\", such as https://*.example.com/*");
                continue;
            }
            if (auto problem = BRVWhitelist::entryProblem(href->second)) {
                add(Severity::Error, element.line,
                    fmt::format("<{} href=\"{}\">: {}", rule, href->second, *problem),
                    "write SCHEME://HOST/PATH where HOST is *, *.example.com or example.com, "
                    "such as https://*.example.com/*");
            }
        }
    }
}

// A missing Info.plist is only a warning, and the bundle is still opened. An unreadable, malformed
// or non-dictionary file is an error and returns before Bundle::open.
void checkInfo(const fs::path& bundle, std::vector<CheckFinding>& findings) {
    const std::string file = "Info.plist";
    std::error_code ec;
    platform::plist::Lines lines;
    if (!fs::exists(bundle / file, ec)) {
        findings.push_back({Severity::Warning, file, 0,
                            "Info.plist is missing: the bundle id is the folder's name",
                            "add an Info.plist with CFBundleIdentifier (`brivane create` makes "
                            "one)"});
    } else if (auto text = platform::readRegularFile(bundle / file); !text) {
        findings.push_back({Severity::Error, file, 0, text.error().message,
                            notARegularFile(text.error()).value_or("make it readable")});
        return;
    } else if (auto info = platform::plist::parse(*text, &lines); !info) {
        // lines.error is the line where the property list parser stopped.
        findings.push_back({Severity::Error, file, lines.error, info.error().message,
                            "mend the property list there"});
        return;
    } else if (!info->is_object()) {
        findings.push_back({Severity::Error, file, 0, "Info.plist does not hold a dictionary",
                            "make <dict> the property list's value"});
        return;
    }
    // An opening failure points at the CFBundleIdentifier line when the plist recorded it, else 0.
    auto opened = platform::Bundle::open(bundle);
    if (!opened) {
        auto at = lines.topLevelValues.find("CFBundleIdentifier");
        findings.push_back(
            {Severity::Error, file, at == lines.topLevelValues.end() ? 0 : at->second,
             opened.error().message, "use a reverse-DNS id such as org.example.app"});
    }
}

}  // namespace

std::vector<CheckFinding> checkBundle(const fs::path& bundle) {
    std::error_code ec;
    if (!fs::is_directory(bundle, ec)) {
        return {{Severity::Error, bundle.string(), 0, "no bundle folder here",
                 "give the folder with config.xml, Info.plist and www/"}};
    }
    std::vector<CheckFinding> findings;
    checkInfo(bundle, findings);
    checkConfig(bundle, findings);
    return findings;
}

// {Warning, "config.xml", 12, "m", "f"} prints "config.xml:12: warning: m", then "    fix: f"; a
// line of 0 drops the ":12".
std::string formatFinding(const CheckFinding& finding) {
    return fmt::format("{}{}: {}: {}\n    fix: {}\n", finding.file,
                       finding.line ? fmt::format(":{}", finding.line) : std::string(),
                       finding.severity == Severity::Error ? "error" : "warning", finding.message,
                       finding.fix);
}

}  // namespace brv
