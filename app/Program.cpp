// The brivane program's entry: runs a bundle in a window.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <utility>

#include "AppDelegate.h"
#include "AppPackage.h"
#include "BRVFatal.h"
#include "BRVHostNotifications.h"
#include "BRVViewController.h"
#include "BRVWebViewEngineProtocol.h"
#include "BundleCheck.h"
#include "BundleCreator.h"
#include "CommandLine.h"
#include "DataFiles.h"
#include "DesktopEntry.h"
#include "FolderWatcher.h"
#include "Platform/Log.h"
#include "Platform/MainQueue.h"
#include "Platform/Platform.h"
#include "Platform/PlatformFactory.h"
#include "Platform/PushMessagingClient.h"
#include "Platform/Window.h"
#include "PluginClasses.h"
#include "Program.h"

namespace {

// The cache policy of a load that reads everything afresh.
constexpr int kReloadIgnoringCachedData = 1;

// Fatal start-up errors end the program with their message and a non-zero status.
class ProgramDelegate : public brv::AppDelegate {
public:
    // Turns a FatalError thrown during launch into the program's fatal-error ending, so it does
    // not escape application.run.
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

// Commands are tried in a fixed order and the first one set wins: man page, command help, help,
// version, create, check or package, register, push, and last run. Status 2 means unusable
// arguments, 1 a failed command and 0 success.
int brv::brivaneMain(int argc, char** argv, const std::function<void()>& registerExtraClasses) {
    using namespace brv;
    // argv[0], the program's own name, is left out of the arguments.
    const auto commandLine = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!commandLine.error.empty()) {
        std::cerr << "brivane: " << commandLine.error << "\n" << usage();
        return 2;
    }
    if (commandLine.manPage) {
        std::cout << manPage(BRIVANE_VERSION);
        return 0;
    }
    if (commandLine.helpCommand) {
        // An unknown command name falls back to the general usage text.
        std::cout << commandHelp(*commandLine.helpCommand).value_or(usage());
        return 0;
    }
    if (commandLine.help) {
        std::cout << usage();
        return 0;
    }
    if (commandLine.version) {
        std::cout << "brivane " << BRIVANE_VERSION << "\n";
        return 0;
    }
    if (const auto& create = commandLine.create) {
        // The template comes from the data folder, so create works from a source build as well as
        // from an installed program.
        auto created = createBundle(create->dir, create->id, create->name, dataDirectory());
        if (!created) {
            std::cerr << "brivane: " << created.error().message << "\n";
            return 1;
        }
        std::cout << "Created " << create->dir << " (" << create->id << "). Run it with:\n"
                  << "  brivane run " << create->dir << " --reload\n";
        return 0;
    }
    if (commandLine.checkBundle || commandLine.package) {
        // Checked as the program would read it; a package is made of a sound bundle only.
        registerPluginClasses();
        if (registerExtraClasses) registerExtraClasses();
        const std::string folder =
            commandLine.checkBundle ? *commandLine.checkBundle : commandLine.package->bundle;
        const auto findings = checkBundle(folder);
        int errors = 0;
        for (const auto& finding : findings) {
            const bool error = finding.severity == CheckFinding::Severity::Error;
            // check prints every finding; package prints only the errors that stop it.
            if (commandLine.checkBundle || error) std::cout << formatFinding(finding);
            if (error) ++errors;
        }
        if (commandLine.checkBundle) {
            // Every finding that is not an error counts as a warning. For example, 5 findings with
            // 2 errors print "2 error(s), 3 warning(s)".
            std::cout << folder << ": " << errors << " error(s), "
                      << findings.size() - static_cast<std::size_t>(errors) << " warning(s)\n";
            return errors ? 1 : 0;
        }
        if (errors) {
            std::cerr << "brivane: " << folder << " has errors (above); nothing was packaged\n";
            return 1;
        }
        auto bundle = platform::Bundle::open(folder);
        // A bundle that fails to open becomes the same kind of error result, so one branch reports
        // both failures. The .deb goes to the current folder by default.
        auto deb = bundle ? packageBundle(*bundle, commandLine.package->output.value_or("."))
                          : platform::Result<std::filesystem::path>(bundle.error());
        if (!deb) {
            std::cerr << "brivane: " << deb.error().message << "\n";
            return 1;
        }
        std::cout << "Built " << deb->string() << "\n";
        return 0;
    }
    if (commandLine.registerBundle) {
        auto bundle = platform::Bundle::open(*commandLine.registerBundle);
        if (!bundle) {
            std::cerr << "brivane: " << bundle.error().message << "\n";
            return 1;
        }
        const auto program = programPath();
        auto entry =
            registerBundle(*bundle, program.empty() ? std::filesystem::absolute(argv[0]) : program,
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
        // Prints the value sendPushMessage returns on success.
        std::cout << *sent << "\n";
        return 0;
    }
    // Every other command has returned above, so what remains is run.
    const RunOptions& run = *commandLine.run;
    auto bundle = platform::Bundle::open(run.bundle);
    if (!bundle) {
        std::cerr << "brivane: " << bundle.error().message << "\n";
        return 1;
    }
    const std::filesystem::path home =
        run.home ? std::filesystem::path(*run.home)
                 : platform::AppHome::defaultRoot(bundle->bundleIdentifier());
    // The inspector's switches are read when the web context and views are made.
    if (run.inspect) g_setenv("BRIVANE_INSPECTOR", "1", TRUE);
    if (run.inspectorPort) {
        // Loopback only: the inspector runs any script in the page.
        const std::string address = "127.0.0.1:" + std::to_string(*run.inspectorPort);
        g_setenv("WEBKIT_INSPECTOR_HTTP_SERVER", address.c_str(), TRUE);
        std::cout << "Remote inspector: http://" << address << "/ (open it in a web browser)"
                  << std::endl;
        // The loopback address keeps other computers out, not the other users of this one.
        std::cerr << "brivane: warning: every user of this computer can reach the remote "
                     "inspector at "
                  << address << ", read the page and run scripts in it" << std::endl;
    }
    // A null platform means no display could be opened.
    auto desktop = platform::createDesktopPlatform(bundle->path(), home);
    if (!desktop) {
        std::cerr << "brivane: there is no display to show the app on: run it in a desktop "
                     "session, or under a virtual display (xvfb-run -a brivane run BUNDLE)\n";
        return 1;
    }
    // The platform is installed before plug-in classes are registered and before platform::shared
    // is used.
    platform::install(std::move(desktop));
    registerPluginClasses();
    if (registerExtraClasses) registerExtraClasses();

    auto& platform = platform::shared();
    auto& application = platform.application();
    int status = 0;
    bool screenshotFailed = false;
    {
        ProgramDelegate delegate;
        if (run.screenshot) {
            // Once, when the first page has loaded.
            auto file = *run.screenshot;
            // The observer removes itself on the first page load, so later loads take no
            // screenshot. The file name is copied into the lambdas; the rest is captured by
            // reference and outlives the run.
            platform.notificationCenter().addObserver(
                &delegate, kBRVPageDidLoadNotification, nullptr,
                [&delegate, &platform, &screenshotFailed, file](const platform::Notification&) {
                    platform.notificationCenter().removeObserver(&delegate,
                                                                 kBRVPageDidLoadNotification);
                    // On the next turn: the page's first layout follows its load event.
                    platform::MainQueue::async([&delegate, &screenshotFailed, file] {
                        if (auto* window = delegate.window();
                            !window || !window->writeScreenshot(file)) {
                            platform::logf("brivane: could not write the screenshot {}", file);
                            screenshotFailed = true;
                        }
                    });
                });
        }
        // Fractional seconds are kept: --exit-after 2.5 fires after 2500 ms. willTerminate runs
        // before quit, as in an ordinary ending.
        if (run.exitAfter) {
            platform.clock().after(std::chrono::duration_cast<platform::Duration>(
                                       std::chrono::duration<double>(*run.exitAfter)),
                                   [&application] {
                                       application.willTerminate();
                                       application.quit(0);
                                   });
        }
        std::unique_ptr<FolderWatcher> watcher;
        if (run.reload) {
            // A change under www/ reloads the page shown, through the engine as any page load, so
            // the plug-ins reset as they do then.
            watcher = std::make_unique<FolderWatcher>(bundle->path() / "www", [&delegate] {
                auto controller = delegate.viewController();
                auto engine = controller ? controller->webViewEngine() : nullptr;
                auto url = engine ? engine->URL() : std::nullopt;
                // No controller, engine or URL yet means there is nothing to reload.
                if (!url) return;
                platform::logf("brivane: www/ changed, reloading {}", *url);
                engine->loadRequest(platform::URLRequest(*url, kReloadIgnoringCachedData));
            });
        }
        platform::LaunchOptions options;
        options.url = run.url;
        // These options only affect a new instance. When another instance of the bundle already
        // runs and takes the URL, handOverNotice names the ones that were dropped.
        std::vector<std::string> ignored;
        if (run.home) ignored.emplace_back("--home");
        if (run.screenshot) ignored.emplace_back("--screenshot");
        if (run.exitAfter) ignored.emplace_back("--exit-after");
        if (run.inspect) ignored.emplace_back("--inspect");
        if (run.reload) ignored.emplace_back("--reload");
        if (!ignored.empty()) {
            std::string list;
            // Joins with ", ": --home and --reload give "--home, --reload".
            for (const auto& option : ignored) list += (list.empty() ? "" : ", ") + option;
            options.handOverNotice = "brivane: " + bundle->bundleIdentifier() +
                                     " is already running and gets the URL; " + list +
                                     " of this start cannot be applied to it";
        }
        status = application.run(delegate, options);
        // Stops change events before the delegate they reach is destroyed.
        watcher.reset();
        // Drops every remaining observation of the delegate, including a screenshot observer that
        // never fired.
        platform.notificationCenter().removeObserver(&delegate);
        // Work begun as background tasks (a storage backup on terminate) gets a few seconds to
        // finish; what is still running then is told that its time is up.
        application.backgroundTasks()->waitUntilDone(std::chrono::seconds(10));
    }
    // Saved defaults are written out before the platform is uninstalled.
    platform.defaults().flush();
    // A failed screenshot turns only a zero status into 1; a non-zero status from the run is
    // returned unchanged.
    platform::install(nullptr);
    // A screenshot that was asked for and not written fails the run.
    return status == 0 && screenshotFailed ? 1 : status;
}
