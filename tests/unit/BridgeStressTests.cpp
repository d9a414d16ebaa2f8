// Random interleavings of calls, callbacks that make calls, results from background threads,
// large batches (parsed in the background) and navigations, on both engines: every callback
// fires exactly once, in order, and no result is delivered to a page that did not issue it (each
// call carries its page in its argument, which the echo brings back).
#include <glib.h>
#include <gtest/gtest.h>

#include <boost/json/value.hpp>

#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "BRVWKWebViewEngine.h"
#include "BridgeTestSupport.h"
#include "Platform/ThreadPool.h"

namespace brv::test {
namespace json = boost::json;
namespace {

class BridgeStress : public BridgeTest, public ::testing::WithParamInterface<const char*> {
protected:
    std::string engineClass() const override { return GetParam(); }
    bool pipelined() const { return engineClass() == "BRVWKWebViewEngine"; }

    // The page tells the shell that commands wait: a message, or a "qix" load.
    void signalPage() {
        if (pipelined()) {
            page_->signal();
        } else {
            webView().navigateFrame("qix://ready");
        }
    }
};

struct Call {
    bool ordered = false;  // answered while its command runs (not from a background thread)
    int fired = 0;
};

TEST_P(BridgeStress, EveryCallbackFiresOnceInOrderAndNeverOnAnotherPage) {
    // Each navigation goes to a URL of its own (the same URL again would be a reload or a
    // fragment change, which the tracker tells apart by asking the page).
    int navigations = 0;
    bool loading = false;
    auto navigate = [&] {
        // A load still going is cancelled by the new one, as the web view reports it.
        if (loading) webView().failLoad(platform::kWebErrorCancelled, "cancelled");
        loading = true;
        return webView().navigate("file:///bundle/www/index.html?page=" +
                                  std::to_string(++navigations));
    };
    auto finish = [&] {
        loading = false;
        webView().finishLoad();
    };
    // 25 seeds by default; BRIVANE_STRESS_FIRST_SEED and BRIVANE_STRESS_SEEDS run others.
    const char* firstSeed = std::getenv("BRIVANE_STRESS_FIRST_SEED");
    const char* seedCount = std::getenv("BRIVANE_STRESS_SEEDS");
    const unsigned first = firstSeed ? static_cast<unsigned>(std::stoul(firstSeed)) : 1;
    const unsigned count = seedCount ? static_cast<unsigned>(std::stoul(seedCount)) : 25;
    for (unsigned seed = first; seed < first + count; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
        std::map<std::string, Call> calls;  // by "page:number", the page that issued it
        std::map<int, int> lastOrdered;     // per page, the last ordered call that fired
        int next = 0;
        auto call = [&](bool later) {
            const std::string token =
                std::to_string(page_->document()) + ":" + std::to_string(next++);
            calls[token].ordered = !later;
            json::array arguments{json::string(token)};
            // Now and then a batch large enough to be parsed off the main thread.
            if (chance(5)) arguments.emplace_back(json::string(std::string(5000, 'x')));
            page_->exec("Test", later ? "echoLater" : "echo", std::move(arguments));
        };
        page_->onCallback = [&](const FakeBridgePage::Callback& callback) {
            ASSERT_TRUE(callback.payload.is_string()) << callback.payloadText;
            const std::string token(callback.payload.as_string());
            const int page = std::stoi(token.substr(0, token.find(':')));
            const int number = std::stoi(token.substr(token.find(':') + 1));
            EXPECT_EQ(page, page_->document())
                << "the result of " << token << " reached page " << page_->document();
            Call& c = calls[token];
            EXPECT_EQ(++c.fired, 1) << token << " fired again";
            if (c.ordered) {
                auto [it, first] = lastOrdered.try_emplace(page, number);
                if (!first) {
                    EXPECT_GT(number, it->second) << token << " fired after " << it->second;
                    it->second = number;
                }
            }
            // A callback that makes calls of its own.
            if (chance(25)) {
                for (int k = 1 + static_cast<int>(random() % 3); k > 0; --k) call(chance(20));
            }
        };
        for (int step = 0; step < 80; ++step) {
            const int what = static_cast<int>(random() % 100);
            if (what < 35) {  // a burst of calls, then the signal
                for (int k = 1 + static_cast<int>(random() % 8); k > 0; --k) call(chance(20));
                signalPage();
            } else if (what < 45) {  // calls that wait for a later signal or callback
                call(chance(20));
            } else if (what < 65) {
                settle();
            } else if (what < 80) {  // part of the pending work only
                platform::ThreadPool::shared().drain();
                for (int k = static_cast<int>(random() % 4); k > 0; --k) {
                    g_main_context_iteration(nullptr, FALSE);
                }
            } else if (what < 90) {  // another page, with work of the old one still in flight
                // What went to the page before it started the navigation runs there, and what
                // the page posted meanwhile arrives, before the navigation is seen.
                for (bool more = pipelined(); more;) {
                    more = false;
                    while (webView().runWaitingScript()) more = true;
                    if (page_->deliverPosted()) more = true;
                }
                ASSERT_TRUE(navigate());
                page_->newDocument();
                if (chance(70)) finish();
            } else {
                signalPage();
            }
        }
        // The last page waits for everything it asked for.
        signalPage();
        settle();
        const std::string current = std::to_string(page_->document()) + ":";
        for (const auto& [token, c] : calls) {
            if (token.starts_with(current)) {
                EXPECT_EQ(c.fired, 1) << token;
            } else {
                EXPECT_LE(c.fired, 1) << token;
            }
        }
        page_->onCallback = nullptr;
        ASSERT_TRUE(navigate());
        page_->newDocument();
        finish();
        settle();
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, BridgeStress,
                         ::testing::Values("BRVUIWebViewEngine", "BRVWKWebViewEngine"));

}  // namespace
}  // namespace brv::test
