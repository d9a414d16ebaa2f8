/*
 * Implements the test web view's engine side: loads and scripts are recorded, the fake page
 * answers scripts, and test-driven navigations and load events go to the delegate. Scripts sent
 * without waiting queue in waiting_. Each main-queue turn runs one of them, and a navigation runs
 * all that are left first, so the page sees them in send order and before the new document.
 */
#include "ScriptedWebView.h"

#include "../MainQueue.h"

namespace brv::platform::memory {

void ScriptedWebView::loadRequest(const URLRequest& request) {
    assertMainThread("ScriptedWebView::loadRequest");
    loads_.push_back(request);
}

void ScriptedWebView::loadHTMLString(const std::string& html,
                                     const std::optional<std::string>& baseURL) {
    assertMainThread("ScriptedWebView::loadHTMLString");
    htmlLoads_.push_back({html, baseURL});
}

std::string ScriptedWebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
    assertMainThread("ScriptedWebView::stringByEvaluatingJavaScriptFromString");
    scripts_.push_back(script);
    // Like a real engine's wait, nothing queued for the main thread runs during the evaluation.
    MainQueueHold hold;
    return page_ ? page_->evaluate(script) : std::string();
}

void ScriptedWebView::evaluateJavaScriptWithoutWaiting(std::string script,
                                                       std::vector<BytePart> parts) {
    assertMainThread("ScriptedWebView::evaluateJavaScriptWithoutWaiting");
    pipelined_.push_back(script);
    waiting_.push_back({std::move(script), std::move(parts)});
    // The task holds a weak pointer to self_, a shared_ptr the view owns, so a task still queued
    // after the view is destroyed finds it expired and does nothing.
    MainQueue::async([weak = std::weak_ptr<ScriptedWebView*>(self_)] {
        if (auto self = weak.lock()) (*self)->runWaitingScript();
    });
}

bool ScriptedWebView::runWaitingScript() {
    if (waiting_.empty()) return false;
    // Always takes the oldest script, not the one a given task was queued for, so FIFO order holds
    // even after a test calls runWaitingScript directly.
    Waiting next = std::move(waiting_.front());
    waiting_.erase(waiting_.begin());
    for (auto& part : next.parts) pageBytes_.push_back(std::move(part));
    scripts_.push_back(next.script);
    std::string value = page_ ? page_->evaluate(next.script) : std::string();
    // A non-empty answer from the page comes back as a posted message; an empty answer, or no
    // page, posts nothing.
    if (!value.empty()) pageDidPostMessage(std::move(value));
    return true;
}

ByteArray ScriptedWebView::takePageBytes(std::optional<std::uint64_t> id) {
    if (!id) {
        pageBytes_.clear();
        return nullptr;
    }
    for (auto it = pageBytes_.begin(); it != pageBytes_.end(); ++it) {
        if (it->id != *id) continue;
        ByteArray bytes = std::move(it->bytes);
        pageBytes_.erase(it);
        return bytes;
    }
    return nullptr;
}

bool ScriptedWebView::navigateFrame(const std::string& url, NavigationType type) {
    URLRequest request{url};
    // A frame load keeps the current document as its main document URL, and current_ is left
    // unchanged.
    request.mainDocumentURL = current_.url;
    return !delegate() || delegate()->shouldStartLoad(*this, request, type);
}

bool ScriptedWebView::navigate(const std::string& url, NavigationType type) {
    // Every waiting script runs against the old page before the delegate is asked.
    while (runWaitingScript()) {
    }
    URLRequest request{url};
    request.mainDocumentURL = url;
    if (delegate() && !delegate()->shouldStartLoad(*this, request, type)) return false;
    current_ = request;
    pageBytes_.clear();  // they belonged to the old document
    documentCommitted();
    startLoad();
    return true;
}

void ScriptedWebView::startLoad() {
    if (delegate()) delegate()->didStartLoad(*this);
}

void ScriptedWebView::finishLoad() {
    if (delegate()) delegate()->didFinishLoad(*this);
}

void ScriptedWebView::failLoad(long code, const std::string& message) {
    if (delegate()) delegate()->didFailLoad(*this, WebError{code, "memory", message, current_.url});
}

}  // namespace brv::platform::memory
