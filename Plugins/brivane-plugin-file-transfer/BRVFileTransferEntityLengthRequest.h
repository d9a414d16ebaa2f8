#pragma once
// The length probe: a HEAD request for a download whose response announced no length. It holds
// its transfer record weakly and tells it the length when the answer comes; its failures are
// not reported, and a probe that never answers leaves the download running to its end.
#include <memory>

#include "Platform/HTTPClient.h"

namespace brv {

class BRVFileTransferDelegate;

class BRVFileTransferEntityLengthRequest
    : public platform::HTTPTaskDelegate,
      public std::enable_shared_from_this<BRVFileTransferEntityLengthRequest> {
public:
    // Starts the HEAD request at once for the download's current request and URL.
    static std::shared_ptr<BRVFileTransferEntityLengthRequest> initWithOriginalRequest(
        platform::HTTPRequest request, const std::string& url,
        std::weak_ptr<BRVFileTransferDelegate> originalDelegate);
    ~BRVFileTransferEntityLengthRequest() override;

    void didReceiveResponse(const platform::HTTPResponse& response) override;
    bool didReceiveData(std::span<const std::uint8_t>) override { return true; }
    void didSendBodyData(std::int64_t, std::int64_t) override {}
    void didFinish() override {}
    void didFail(const std::string&) override {}

private:
    std::weak_ptr<BRVFileTransferDelegate> originalDelegate_;
    std::shared_ptr<platform::HTTPTask> connection_;
};

}  // namespace brv
