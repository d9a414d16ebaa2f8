#pragma once
// The web view on WebKitGTK. Scripts are evaluated synchronously by iterating the main context
// until WebKit answers; meanwhile the main queue is held and the view's own callbacks (policy
// decisions, load events) wait in the event gate, to be replayed in order afterwards.
#include <webkit/webkit.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../WebView.h"
#include "GObjectPtr.h"
#include "SourceId.h"
#include "ViewWidget.h"

namespace brv::platform::gtk {

// The web engine's own caches in an application home (its network cache, its compiled content
// rules). They sit outside Library, Documents and tmp, so that no file system of the page reaches
// them: the engine reads them back at every start, and the rules are what confines the page.
inline std::filesystem::path webEngineCaches(const std::filesystem::path& homeRoot) {
    return homeRoot / "WebEngine" / "Caches";
}

// What file: pages of a web view may reach beyond what the readable folder allows: the app's own
// pages also reach the network and other origins (Universal); pages of a secondary window do not.
enum class FileURLAccess { Universal, ConfinedOnly };

class GtkWebView : public WebView, public GtkBackedView {
public:
    // How long an evaluation waits for its answer before it gives up with the empty text.
    static constexpr std::chrono::milliseconds kDefaultEvaluationBound{10000};

    // session: the network session the platform shares between its web views. fileAccess:
    // whether file: pages may also reach other origins (the network) as their own.
    GtkWebView(Rect frame, WebKitNetworkSession* session,
               FileURLAccess fileAccess = FileURLAccess::Universal);
    ~GtkWebView() override;

    void loadRequest(const URLRequest& request) override;
    void loadHTMLString(const std::string& html,
                        const std::optional<std::string>& baseURL) override;
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script) override;
    // Byte arrays go through the shell's extension in the web process, as memory files beside a
    // user message just ahead of the script.
    void evaluateJavaScriptWithoutWaiting(std::string script,
                                          std::vector<BytePart> parts = {}) override;
    bool handsBytesToPage() const override { return true; }
    URLRequest request() const override;
    std::string loadingURL() const override { return currentURL(); }
    bool canGoBack() const override;
    bool canGoForward() const override;
    void goBack() override;
    void goForward() override;
    void stopLoading() override;

    ViewWidget& viewWidget() override { return widget_; }
    WebKitWebView* webKitView() const { return WEBKIT_WEB_VIEW(view_.get()); }
    // The gesture of the long-press swallower, while one is installed.
    GtkGesture* longPressGesture() const;

    // WebKit's own user agent, as a web view sends it when no application agent is set.
    static std::string defaultUserAgent();
    // Process-wide bound of one evaluation's wait (tests shorten it).
    static void setEvaluationBound(std::chrono::milliseconds bound);
    // Evaluations currently waiting (more than one means they nested).
    static int evaluationDepth();

protected:
    void frameChanged() override { widget_.frameChanged(); }
    void subviewsChanged() override { widget_.subviewsChanged(); }
    void appearanceChanged() override { widget_.appearanceChanged(); }
    void interactionChanged() override { widget_.interactionChanged(); }
    void settingsChanged() override;
    void longPressSwallowerChanged() override;
    void customUserAgentChanged() override { applyUserAgent(); }
    void readableFileFolderChanged() override;
    void messageHandlerChanged() override;

private:
    struct Signals;

    void applySettings();
    void applyUserAgent();
    bool isFrameNavigation(const std::string& url, NavigationType type) const;
    std::string currentURL() const;
    void decidePolicy(const GObjectPtr<WebKitPolicyDecision>& decision,
                      WebKitPolicyDecisionType type);
    void loadChanged(WebKitLoadEvent event);
    void loadFailed(const std::string& uri, long code, const std::string& domain,
                    const std::string& message, bool suppressed);
    void webProcessTerminated(const std::string& reason);
    void startTimeout(double seconds);
    // Starts a load the host asked for now, or once the file access rules are in force.
    void loadWhenRulesReady(std::function<void()> load);
    void rulesReady(WebKitUserContentFilter* filter, const char* failure);
    // Runs fn for this view through the event gate, unless the view is gone by then.
    void deliver(std::function<void(GtkWebView&)> fn);

    GObjectPtr<GtkWidget> view_;  // the WebKitWebView
    ViewWidget widget_;
    std::shared_ptr<GtkWebView*> self_;  // deferred callbacks hold it weakly
    URLRequest lastRequest_;
    std::uint64_t loadSerial_ = 0;  // counts loads, so a deferred one knows it was superseded
    std::string hostLoadURL_;       // a load the host asked for, until its navigation is decided
    bool customUserAgent_ = false;
    bool loadFailed_ = false;     // the current load already reported its failure
    std::string committedURL_;    // the URL of the page shown
    bool committed_ = false;      // the current load has received content
    bool timedOut_ = false;       // the load was stopped by its request's timeout
    double pendingTimeout_ = 0;   // the time-out of a requested load that has not started yet
    std::string preApprovedURL_;  // a new-window navigation the delegate allowed, now loading here
    std::string lastRefusedURL_;
    SourceId timeout_;
    GtkGesture* longPress_ = nullptr;  // owned by the widget it is attached to
    std::vector<SignalConnection> viewSignals_;
    std::vector<SignalConnection> longPressSignals_;
    SourceId longPressTimer_;
    // The file access rules compile asynchronously; host loads asked for meanwhile wait for them
    // (the latest one only, as a new load would supersede the others anyway).
    bool rulesCompiling_ = false;
    std::function<void()> loadAfterRules_;
    // The rules could not be had: no page is shown, as it would read every file.
    bool rulesFailed_ = false;
    // The page's message channel: the script that gives the top frame its post function, and the
    // secret that function puts before every message, so that only the top frame's own scripts
    // are heard.
    std::unique_ptr<WebKitUserScript, platform::detail::GDeleter<webkit_user_script_unref>>
        messageScript_;
    std::string messageToken_;
    bool strayMessageLogged_ = false;
};

}  // namespace brv::platform::gtk
