#pragma once
// The memory backend's web view. Scripts are answered by a fake page written in C++; loads are
// recorded, and the test drives the delegate callbacks as a real engine would.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../WebView.h"

namespace brv::platform::memory {

class FakePage {
public:
    virtual ~FakePage() = default;
    // The value of the script's last expression as text, or the empty text.
    virtual std::string evaluate(const std::string& script) = 0;
};

class ScriptedWebView : public WebView {
public:
    explicit ScriptedWebView(Rect frame) : WebView(frame) {}
    ~ScriptedWebView() override {
        if (onDestroy_) onDestroy_(this);
    }
    // Called when the view goes (the platform keeps its list of live views with it).
    void setOnDestroy(std::function<void(ScriptedWebView*)> fn) { onDestroy_ = std::move(fn); }

    void setPage(std::shared_ptr<FakePage> page) { page_ = std::move(page); }
    FakePage* page() const { return page_.get(); }

    void loadRequest(const URLRequest& request) override;
    void loadHTMLString(const std::string& html,
                        const std::optional<std::string>& baseURL) override;
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script) override;
    // Queued for a later turn of the main loop (FIFO, so in order), then answered by the page.
    // A navigation first runs the scripts still waiting: they were sent to the page before it.
    // Byte parts reach the page's stash when their script runs (takePageBytes).
    void evaluateJavaScriptWithoutWaiting(std::string script,
                                          std::vector<BytePart> parts = {}) override;
    bool handsBytesToPage() const override { return true; }
    URLRequest request() const override { return current_; }

    // The page posts a message through the view's message channel (none is set: dropped), with
    // the byte arrays posted beside it.
    void postMessage(std::string message, std::vector<ByteArray> parts = {}) {
        pageDidPostMessage(std::move(message), std::nullopt, std::move(parts));
    }
    // What the page's bytes function gives: the part handed over under the id, once (none when
    // there is no such part, or it was taken or dropped); without an id, drops every part left.
    ByteArray takePageBytes(std::optional<std::uint64_t> id);
    std::size_t pageBytesLeft() const { return pageBytes_.size(); }
    // Evaluates the oldest script handed over without waiting now; false when none is left.
    bool runWaitingScript();
    // Scripts handed over without waiting, in order (also in evaluatedScripts()).
    const std::vector<std::string>& pipelinedScripts() const { return pipelined_; }

    // What the host asked for.
    const std::vector<URLRequest>& loadedRequests() const { return loads_; }
    struct HTMLLoad {
        std::string html;
        std::optional<std::string> baseURL;
    };
    const std::vector<HTMLLoad>& loadedHTML() const { return htmlLoads_; }
    const std::vector<std::string>& evaluatedScripts() const { return scripts_; }

    // Engine events, driven by the test. navigate() asks the delegate first and returns its
    // answer; an allowed navigation becomes the current request, replaces the document at once
    // (document() counts it) and reports a start.
    bool navigate(const std::string& url, NavigationType type = NavigationType::Other);
    // A frame of the current page asks to load url; true when allowed (nothing else happens).
    bool navigateFrame(const std::string& url, NavigationType type = NavigationType::Other);
    void startLoad();
    void finishLoad();
    void failLoad(long code, const std::string& message = {});

private:
    std::shared_ptr<FakePage> page_;
    std::function<void(ScriptedWebView*)> onDestroy_;
    URLRequest current_;
    std::vector<URLRequest> loads_;
    std::vector<HTMLLoad> htmlLoads_;
    std::vector<std::string> scripts_;
    std::vector<std::string> pipelined_;
    struct Waiting {
        std::string script;
        std::vector<BytePart> parts;
    };
    std::vector<BytePart> pageBytes_;
    std::vector<Waiting> waiting_;
    std::shared_ptr<ScriptedWebView*> self_ = std::make_shared<ScriptedWebView*>(this);
};

}  // namespace brv::platform::memory
