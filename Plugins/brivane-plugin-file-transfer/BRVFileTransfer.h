#pragma once
// File transfer: uploads files to HTTP servers (multipart form or raw body) and downloads files
// into the app's file systems, with progress events, abort, and error records. Sources and
// targets go through the file plug-in's registry, so they stay inside the app's own folders.
#include <boost/json/object.hpp>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "BRVPlugin.h"
#include "Platform/HTTPClient.h"

namespace brv {

class BRVFile;
class BRVFileTransferDelegate;

enum class FileTransferErrorCode : std::int32_t {
    FileNotFound = 1,
    InvalidUrl = 2,
    ConnectionError = 3,
    Aborted = 4,
    NotModified = 5,
};

class BRVFileTransfer : public BRVPlugin {
public:
    using BRVPlugin::BRVPlugin;

    // The preference that lets the page turn certificate checks off (trustAllHosts); off unless
    // config.xml sets it to true.
    static constexpr const char* kAllowTrustAllHostsPreference = "FileTransferAllowTrustAllHosts";

    // Registers the class, and the start-up step that removes partial downloads a previous run
    // left (it ended before they completed).
    static void registerClass();

    std::string className() const override { return "BRVFileTransfer"; }
    const BRVPluginActions& actions() const override;
    void pluginInitialize() override;
    void onReset() override;

    void upload(const BRVCommandPtr& command);
    void download(const BRVCommandPtr& command);
    void abort(const BRVCommandPtr& command);

    // Error records (each also logged as "FileTransferError <record>").
    static boost::json::object createFileTransferError(FileTransferErrorCode code,
                                                       const std::optional<std::string>& source,
                                                       const std::optional<std::string>& target);
    static boost::json::object createFileTransferError(FileTransferErrorCode code,
                                                       const std::optional<std::string>& source,
                                                       const std::optional<std::string>& target,
                                                       long httpStatus,
                                                       const std::optional<std::string>& body);
    // X-Requested-With, User-Agent, then the page's headers. False (nothing sent) when a name or
    // value holds a line break.
    bool applyRequestHeaders(const boost::json::object* headers,
                             platform::HTTPHeaders& request) const;

    // The table of active transfers, by object id; its lock is recursive.
    std::recursive_mutex& activeTransfersLock() { return lock_; }
    std::map<std::string, std::shared_ptr<BRVFileTransferDelegate>>& activeTransfers() {
        return activeTransfers_;
    }
    // Lists the record under its object id, replacing what was there.
    void addTransfer(const std::shared_ptr<BRVFileTransferDelegate>& record);
    // Unlists the record, if the entry under its object id is still this record.
    void removeTransfer(const BRVFileTransferDelegate& record);

private:
    void sendError(const BRVCommandPtr& command, boost::json::object record);
    // upload: the source's bytes as body parts (a data URI's bytes, or the file, read as sent).
    void uploadData(const BRVCommandPtr& command, std::optional<platform::HTTPBodyPart> file);
    // Reads a source in a file system without native paths (the photo library) with that file
    // system's own read and goes on with the upload; false when the source is not such a URL.
    bool readThroughFileSystem(BRVFile& file, const BRVCommandPtr& command,
                               const std::string& source);
    bool honourTrustAllHosts(bool requested);
    std::shared_ptr<BRVFile> fileService() const;

    std::recursive_mutex lock_;
    std::map<std::string, std::shared_ptr<BRVFileTransferDelegate>> activeTransfers_;
    std::atomic<bool> trustRefusalLogged_{false};
};

}  // namespace brv
