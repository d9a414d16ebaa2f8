// The brivane program's entry: runs a bundle in a window.
#include <chrono>
#include <cstdio>
#include <iostream>

#include "AppDelegate.h"
#include "BRVFatal.h"
#include "BRVHostNotifications.h"
#include "CommandLine.h"
#include "DesktopEntry.h"
#include "Platform/Log.h"
#include "Platform/MainQueue.h"
#include "Platform/Platform.h"
#include "Platform/PlatformFactory.h"
#include "Platform/PushMessagingClient.h"
#include "Platform/Window.h"
#include "PluginClasses.h"
#include "Program.h"

namespace {

// Fatal start-up errors end the program with their message and a non-zero status.
class ProgramDelegate : public brv::AppDelegate {
public:
    bool didFinishLaunchingWithOptions(const brv::platform::LaunchOptions& options) override {
        try {
            return AppDelegate::didFinishLaunchingWithOptions(options);
        } catch (const brv::FatalError& error) {
            brv::brv_endWithFatalError(error);
            return false;
        }
    }
};

}  // namespace

int brv::brivaneMain(int argc, char** argv, const std::function<void()>& registerExtraClasses) {
    using namespace brv;
    const auto commandLine = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (commandLine.help) {
        std::cout << usage();
        return 0;
    }
    if (!commandLine.error.empty()) {
        std::cerr << "brivane: " << commandLine.error << "\n" << usage();
        return 2;
    }
    if (commandLine.registerBundle) {
        auto bundle = platform::Bundle::open(*commandLine.registerBundle);
        if (!bundle) {
            std::cerr << "brivane: " << bundle.error().message << "\n";
            return 1;
        }
        std::error_code ec;
        auto program = std::filesystem::canonical("/proc/self/exe", ec);
        auto entry = registerBundle(*bundle, ec ? std::filesystem::absolute(argv[0]) : program,
                                    commandLine.forceRegister);
        if (!entry) {
            std::cerr << "brivane: " << entry.error().message << "\n";
            return 1;
        }
        std::cout << "Registered " << entry->string() << "\n";
        return 0;
    }
    if (commandLine.push) {
        auto sent =
            platform::sendPushMessage(commandLine.push->bundleId, commandLine.push->message);
        if (!sent) {
            std::cerr << "brivane: " << sent.error().message << "\n";
            return 1;
        }
        std::cout << *sent << "\n";
        return 0;
    }
    const RunOptions& run = *commandLine.run;
    auto bundle = platform::Bundle::open(run.bundle);
    if (!bundle) {
        std::cerr << "brivane: " << bundle.error().message << "\n";
        return 1;
    }
    const std::filesystem::path home =
        run.home ? std::filesystem::path(*run.home)
                 : platform::AppHome::defaultRoot(bundle->bundleIdentifier());
    platform::install(platform::createDesktopPlatform(bundle->path(), home));
    registerPluginClasses();
    if (registerExtraClasses) registerExtraClasses();

    auto& platform = platform::shared();
    auto& application = platform.application();
    int status = 0;
    {
        ProgramDelegate delegate;
        if (run.screenshot) {
            // Once, when the first page has loaded.
            auto file = *run.screenshot;
            platform.notificationCenter().addObserver(
                &delegate, kBRVPageDidLoadNotification, nullptr,
                [&delegate, &platform, file](const platform::Notification&) {
                    platform.notificationCenter().removeObserver(&delegate,
                                                                 kBRVPageDidLoadNotification);
                    // On the next turn: the page's first layout follows its load event.
                    platform::MainQueue::async([&delegate, file] {
                        if (auto* window = delegate.window();
                            !window || !window->writeScreenshot(file)) {
                            platform::logf("brivane: could not write the screenshot {}", file);
                        }
                    });
                });
        }
        if (run.exitAfter) {
            platform.clock().after(std::chrono::duration_cast<platform::Duration>(
                                       std::chrono::duration<double>(*run.exitAfter)),
                                   [&application] {
                                       application.willTerminate();
                                       application.quit(0);
                                   });
        }
        platform::LaunchOptions options;
        options.url = run.url;
        std::vector<std::string> ignored;
        if (run.home) ignored.emplace_back("--home");
        if (run.screenshot) ignored.emplace_back("--screenshot");
        if (run.exitAfter) ignored.emplace_back("--exit-after");
        if (!ignored.empty()) {
            std::string list;
            for (const auto& option : ignored) list += (list.empty() ? "" : ", ") + option;
            options.handOverNotice = "brivane: " + bundle->bundleIdentifier() +
                                     " is already running and gets the URL; " + list +
                                     " of this start cannot be applied to it";
        }
        status = application.run(delegate, options);
        platform.notificationCenter().removeObserver(&delegate);
        // Work begun as background tasks (a storage backup on terminate) gets a few seconds to
        // finish; what is still running then is told that its time is up.
        application.backgroundTasks()->waitUntilDone(std::chrono::seconds(10));
    }
    platform.defaults().flush();
    platform::install(nullptr);
    return status;
}
