/*
 * Opens a file, or a web address, named by the page in another application. open() reads the
 * arguments and then hands the work to the main queue. That task passes web addresses straight to
 * the launcher and resolves everything else through fileToOpen(). fileToOpen() confines file URLs
 * and absolute paths to the application's folders and the bundle's www/, and maps file-system URLs
 * through the File plugin's registry. Every outcome ends in answer(), which sends Ok or an error
 * object with status "9". A plugin destroyed before the task runs sends nothing.
 */
#include "FileOpener2.h"

#include <boost/json/object.hpp>
#include <boost/url/parse.hpp>

#include <algorithm>
#include <cctype>

#include "BRVFile.h"
#include "BRVURL.h"
#include "Platform/ConfinedPath.h"
#include "Platform/Log.h"
#include "Platform/MainQueue.h"
#include "Platform/Platform.h"

namespace brv {
namespace fs = std::filesystem;
namespace {

constexpr const char* kFileDoesNotExist = "File does not exist";
constexpr const char* kCouldNotHandle = "Could not handle UTI";

bool isWebURL(const std::string& text) {
    auto starts = [&](std::string_view scheme) {
        return text.size() >= scheme.size() &&
               std::equal(scheme.begin(), scheme.end(), text.begin(), [](char a, char b) {
                   return a == std::tolower(static_cast<unsigned char>(b));
               });
    };
    return starts("http://") || starts("https://");
}

}  // namespace

const BRVPluginActions& FileOpener2::actions() const {
    static const BRVPluginActions table = BRVPluginActions().add("open", &FileOpener2::open);
    return table;
}

void FileOpener2::registerClass() {
    BRVPluginFactories::shared().add<FileOpener2>("FileOpener2");
}

std::optional<fs::path> FileOpener2::confinedFile(const std::string& urlOrPath) {
    fs::path path;
    // This is a case-sensitive prefix test: "FILE:/x" takes the path branch and then fails the
    // absolute-path check.
    if (urlOrPath.rfind("file:", 0) == 0) {
        // Pages write spaces into file URLs unescaped as often as escaped.
        std::string url;
        // A raw space is not a valid URI character, so parse_uri would reject the whole string
        // without this step.
        for (char c : urlOrPath) url += c == ' ' ? std::string("%20") : std::string(1, c);
        auto parsed = boost::urls::parse_uri(url);
        if (!parsed) return std::nullopt;
        const std::string host = parsed->host();
        if (!host.empty() && host != "localhost") return std::nullopt;
        path = std::string(parsed->path());  // percent-decoded
    } else {
        path = urlOrPath;
    }
    // An empty or relative path, such as "docs/a.pdf", never reaches the roots.
    if (!path.is_absolute()) return std::nullopt;
    // Dot segments and links resolved; a link out of every root leads nowhere.
    auto& platform = platform::shared();
    const auto& home = platform.home();
    for (const fs::path& root :
         {home.documents(), home.library(), home.tmp(), platform.mainBundle().path() / "www"}) {
        std::error_code ec;
        // The roots are tried in order, and the first one that holds a regular file wins. The
        // error_code overload keeps a failed stat from throwing.
        auto file = platform::realPathInside(path.lexically_normal(), root);
        if (file && fs::is_regular_file(*file, ec)) return file;
    }
    return std::nullopt;
}

std::optional<fs::path> FileOpener2::fileToOpen(const std::string& target) const {
    // File URLs and native paths: the application's folders and the bundle's www/.
    if (target.empty() || target.front() == '/' || target.rfind("file:", 0) == 0) {
        return confinedFile(target);
    }
    // Any other URL is a file-system URL ("brvfile:", as pictures and entries give them) that
    // only the file registry maps to a file, inside its file system's root.
    auto delegate = commandDelegate();
    auto files = std::dynamic_pointer_cast<BRVFile>(delegate ? delegate->getCommandInstance("File")
                                                             : nullptr);
    // Without a registered File plugin, no file-system URL can be resolved.
    if (!files) return std::nullopt;
    auto confined = files->confinedPathFor(target);
    if (!confined) return std::nullopt;
    auto file = platform::realPathInside(confined->path, confined->root);
    std::error_code ec;
    if (!file || !fs::is_regular_file(*file, ec)) return std::nullopt;
    return file;
}

void FileOpener2::answer(const std::string& callbackId, bool ok, const char* message) {
    auto delegate = commandDelegate();
    if (!delegate) return;
    if (ok) {
        delegate->sendPluginResult(
            BRVPluginResult::resultWithStatusMessageAsString(PluginResultStatus::Ok, ""),
            callbackId);
        return;
    }
    // The status is the string "9", not a number.
    boost::json::object error{{"status", "9"}, {"message", message}};
    delegate->sendPluginResult(
        BRVPluginResult::resultWithStatusMessageAsDictionary(PluginResultStatus::Error, error),
        callbackId);
}

void FileOpener2::open(const BRVCommandPtr& command) {
    const std::string target =
        command->argumentAtIndex(0, BRVValue(""), BRVValueKind::String).asString().value_or("");
    bool preview = true;
    // The preview flag is read only when exactly three arguments are given. Otherwise previewing
    // stays on.
    if (command->arguments().size() == 3) {
        preview = command->argumentAtIndex(2, BRVValue(true)).asBool().value_or(true);
    }
    const std::string callbackId = command->callbackId().value_or("");
    // The task holds the plugin only weakly, so a plugin torn down before the main queue runs
    // drops the reply.
    std::weak_ptr<BRVPlugin> weak = weak_from_this();
    auto reply = [weak, callbackId](bool ok, const char* message) {
        if (auto self = std::static_pointer_cast<FileOpener2>(weak.lock())) {
            self->answer(callbackId, ok, message);
        }
    };
    // Answered once the application has been launched (or could not be).
    auto launched = [reply](bool ok, const std::string& error) {
        if (!ok) platform::logf("Could not open the file: {}", error);
        // The same message goes with both outcomes. answer() ignores it when ok is true.
        reply(ok, kCouldNotHandle);
    };
    platform::MainQueue::async([weak, target, preview, reply, launched] {
        auto self = std::static_pointer_cast<FileOpener2>(weak.lock());
        if (!self) return;
        auto& launcher = platform::shared().appLauncher();
        platform::logf("looking for file at {}", target);
        // A web address is opened as such, never read as a path.
        if (isWebURL(target)) {
            launcher.openWithDefault(target, launched);
            return;
        }
        auto file = self->fileToOpen(target);
        if (!file) {
            reply(false, kFileDoesNotExist);
            return;
        }
        // The path is recorded before launching, so it holds the last resolved file even if the
        // launch then fails.
        self->localFile_ = file->string();
        if (!preview) {
            launcher.openWithChooser(file->string(), launched);
        } else if (!launcher.canOpen(file->string())) {
            reply(false, kCouldNotHandle);
        } else {
            launcher.openWithDefault(brv_fileURL(*file), launched);
        }
    });
}

}  // namespace brv
