#pragma once
// A host controller started on the memory backend, with a page that answers the user-agent probe.
#include <functional>
#include <memory>
#include <string>

#include "BRVPlugin.h"
#include "BRVUIWebViewEngine.h"
#include "BRVURL.h"
#include "BRVUserAgentUtil.h"
#include "BRVViewController.h"
#include "TestSupport.h"

namespace brv::test {
using platform::memory::FakePage;
using platform::memory::MemoryPlatform;

class AgentPage : public FakePage {
public:
    std::string evaluate(const std::string& script) override {
        if (script == "navigator.userAgent") return "FakeAgent/1.0";
        if (script == "location.href") return href;
        return "";
    }
    std::string href;  // what the page says its location is
};

class PendingPlugin : public BRVPlugin {
public:
    using BRVPlugin::BRVPlugin;
    std::string className() const override { return "PendingPlugin"; }
};

class HostTest : public PlatformTest {
protected:
    HostTest() {
        BRVUserAgentUtil::reset();
        BRVUIWebViewEngine::registerClass();
        BRVPluginFactories::shared().clear();
        BRVPluginFactories::shared().add<PendingPlugin>("PendingPlugin");
    }
    ~HostTest() override {
        controller_.reset();
        BRVUserAgentUtil::reset();
    }

    static std::string config(const std::string& body) {
        return "<?xml version=\"1.0\"?>\n<widget>\n" + body + "</widget>\n";
    }

    // Installs the platform and runs the start sequence.
    BRVViewController& start(const std::string& configBody, const std::string& info = {},
                             std::function<void(BRVViewController&)> beforeStart = {}) {
        writeBundle(config(configBody), info);
        platform_ = &installPlatform();
        platform_->setPageFactory([page = page_] { return page; });
        controller_ = BRVViewController::create();
        if (beforeStart) beforeStart(*controller_);
        controller_->view();
        return *controller_;
    }

    platform::memory::ScriptedWebView& webView() { return *platform_->webViews().back(); }
    // The file URL of a file of the web content, with any query or fragment kept.
    std::string www(const std::string& file) {
        auto cut = file.find_first_of("?#");
        std::string suffix = cut == std::string::npos ? "" : file.substr(cut);
        return brv_fileURL(std::filesystem::canonical(bundle_.path()) / "www" /
                           file.substr(0, cut)) +
               suffix;
    }

    std::shared_ptr<AgentPage> page_ = std::make_shared<AgentPage>();
    MemoryPlatform* platform_ = nullptr;
    std::shared_ptr<BRVViewController> controller_;
};

}  // namespace brv::test
