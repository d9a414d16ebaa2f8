#include "BRVFileTransferEntityLengthRequest.h"

#include "BRVFileTransferDelegate.h"

namespace brv {

std::shared_ptr<BRVFileTransferEntityLengthRequest>
BRVFileTransferEntityLengthRequest::initWithOriginalRequest(
    platform::HTTPRequest request, const std::string& url,
    std::weak_ptr<BRVFileTransferDelegate> originalDelegate) {
    auto probe = std::make_shared<BRVFileTransferEntityLengthRequest>();
    probe->originalDelegate_ = std::move(originalDelegate);
    // The URL the download was redirected to gets what the redirect gave it, no more.
    request = platform::HTTPClient::requestFollowing(std::move(request), url);
    request.method = "HEAD";
    request.body.reset();
    request.allowFileURL = false;
    request.headers.set("Accept-Encoding", "identity");
    probe->connection_ = platform::HTTPClient::shared().start(std::move(request), probe);
    return probe;
}

BRVFileTransferEntityLengthRequest::~BRVFileTransferEntityLengthRequest() {
    // The probe's connection holds the probe until it ends; this only runs after that, or when
    // the record that owns the probe goes first and the request is no longer wanted.
    if (connection_) connection_->cancel();
}

void BRVFileTransferEntityLengthRequest::didReceiveResponse(
    const platform::HTTPResponse& response) {
    if (auto record = originalDelegate_.lock())
        record->updateBytesExpected(response.expectedLength);
}

}  // namespace brv
