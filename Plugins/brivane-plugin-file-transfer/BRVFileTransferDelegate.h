#pragma once
// One transfer: its record and the receiver of its connection's events. Events arrive on the
// HTTP client's worker thread; "abort" and page resets come from the main thread. Every path to
// an end goes through one atomic state, so a transfer gets exactly one final answer, and only
// its own entry in the plug-in's table is removed.
//
// A download is written to a partial file in the home's "PartialDownloads" folder (no file system
// of the page's, emptied at every start, so a download cut by a crash leaves nothing behind) and
// moved over the target only when it has completed, so a failed, aborted or refused download
// leaves the target as it was. The move follows no link out of the target's root.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "BRVPluginResult.h"
#include "Platform/BackgroundTasks.h"
#include "Platform/HTTPClient.h"

namespace brv {

class BRVFile;
class BRVFileTransfer;
class BRVFileTransferEntityLengthRequest;

enum class TransferDirection : std::int32_t { Upload = 1, Download = 2 };

class BRVFileTransferDelegate : public platform::HTTPTaskDelegate,
                                public std::enable_shared_from_this<BRVFileTransferDelegate> {
public:
    ~BRVFileTransferDelegate() override;

    // Filled when the record is made, unchanged while the transfer runs.
    std::weak_ptr<BRVFileTransfer> command;
    std::string callbackId;
    std::string objectId;
    TransferDirection direction = TransferDirection::Upload;
    std::string source;
    std::string target;
    std::filesystem::path targetPath;  // download: the confined native path of the target
    std::filesystem::path targetRoot;  // download: the root of the target's file system
    bool trustAllHosts = false;
    std::weak_ptr<BRVFile> filePlugin;
    platform::HTTPRequest request;  // the request as sent first (the length probe copies it)

    // The folder of partial downloads (none without a platform), and its emptying at start.
    static std::optional<std::filesystem::path> partialDownloadsFolder();
    static void removeStalePartialDownloads();

    // Starts the connection (main thread) and lists the record under its object id.
    void start();
    // Stops the transfer without answering the page; false when it had ended already.
    bool cancelTransfer();
    // Stops the transfer and answers the page with the Aborted error.
    void abort();
    // The length probe's answer (-1 when the server did not tell).
    void updateBytesExpected(std::int64_t length);

    void didReceiveResponse(const platform::HTTPResponse& response) override;
    bool didReceiveData(std::span<const std::uint8_t> bytes) override;
    void didSendBodyData(std::int64_t totalSent, std::int64_t totalExpected) override;
    void didFinish() override;
    void didFail(const std::string& description) override;
    void didCancel() override;

    bool ended() const { return state_.load() != State::Running; }

private:
    enum class State { Running, Ended };
    // Takes the one final answer; false when another path has taken it already.
    bool end();
    // After end(): unlists the record, ends its background task, sends the result (if any).
    void finish(BRVPluginResultPtr result);
    void stopConnection();
    void cancelTransferWithError(const std::string& message);
    void updateProgress();
    void postProgress(bool lengthComputable, std::int64_t loaded, std::int64_t total);
    // Download target: the partial file, its commit and its removal.
    std::optional<std::string> prepareTargetFile();
    std::optional<std::string> commitTargetFile();
    void removeTemporaryFile();
    std::optional<std::string> responseText(bool latin1Fallback) const;

    std::atomic<State> state_{State::Running};
    std::mutex taskMutex_;
    std::shared_ptr<platform::HTTPTask> connection_;
    platform::BackgroundTaskId backgroundTaskID_ = platform::kBackgroundTaskInvalid;

    // Worker thread only.
    std::string responseData_;
    platform::HTTPHeaders responseHeaders_;
    long responseCode_ = 0;
    std::int64_t bytesTransfered_ = 0;
    int targetFileHandle_ = -1;
    std::shared_ptr<BRVFileTransferEntityLengthRequest> entityLengthRequest_;

    std::atomic<std::int64_t> bytesExpected_{-1};
    std::atomic<bool> awaitingLength_{false};
    std::atomic<std::int64_t> downloaded_{0};
    std::mutex temporaryMutex_;
    std::string temporaryPath_;

    // Progress is coalesced: at most one event waits on the main queue per transfer.
    std::atomic<bool> progressScheduled_{false};
    std::atomic<bool> answered_{false};
    std::mutex progressMutex_;
    bool progressComputable_ = false;
    std::int64_t progressLoaded_ = 0;
    std::int64_t progressTotal_ = 0;
};

}  // namespace brv
