/*
 * Carries out the page's upload, download and abort commands. Upload and download read their
 * positional arguments, refuse bad URLs, paths or header text with a FileTransferError record,
 * build a platform HTTPRequest and hand it to a new BRVFileTransferDelegate record, which start()
 * runs. Records are kept in activeTransfers_ by the page's objectId, guarded by lock_. abort() and
 * onReset() find records through that map. Error records are logged with source and target
 * redacted, while the page receives them unredacted.
 */
#include "BRVFileTransfer.h"

#include <fcntl.h>
#include <glib.h>

#include <boost/json/serialize.hpp>
#include <boost/url/parse.hpp>

#include "BRVFile.h"
#include "BRVFileTransferDelegate.h"
#include "BRVMultipartForm.h"
#include "BRVStartupHooks.h"
#include "BRVURL.h"
#include "Platform/ConfinedPath.h"
#include "Platform/GLibPtr.h"
#include "Platform/Log.h"

namespace brv {
using platform::HTTPBodyFile;
using platform::HTTPClient;
using platform::log;
using platform::logf;

namespace {

std::string stringArgument(const BRVCommandPtr& command, std::size_t index,
                           const std::string& fallback = {}) {
    const BRVValue* value = command->argumentAtIndex(index, BRVValueKind::String);
    // Arguments of any other kind fall back, just like missing ones.
    return value ? *value->asString() : fallback;
}

bool boolArgument(const BRVCommandPtr& command, std::size_t index, bool fallback) {
    const BRVValue* value = command->argumentAtIndex(index);
    if (!value) return fallback;
    if (auto b = value->asBool()) return *b;
    // Numbers count as flags, so 0 is false and any other value is true. Strings and objects give
    // the fallback.
    if (auto d = value->asDouble()) return *d != 0;
    return fallback;
}

const boost::json::object* objectArgument(const BRVCommandPtr& command, std::size_t index) {
    const BRVValue* value = command->argumentAtIndex(index, BRVValueKind::Object);
    return value ? value->asObject() : nullptr;
}

bool parsesAsURL(std::string_view text) {
    return !text.empty() && boost::urls::parse_uri_reference(text).has_value() &&
           boost::urls::parse_uri(text).has_value();
}

// "//" becomes "/", in one left-to-right pass over non-overlapping occurrences.
std::string collapseDoubleSlashes(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        out += path[i];
        // Runs of slashes shrink only by pairs: "a///b" becomes "a//b", because the third slash is
        // copied after the skipped pair.
        if (path[i] == '/' && i + 1 < path.size() && path[i + 1] == '/') ++i;
    }
    return out;
}

// The characters a URL fragment may hold as they are.
constexpr std::string_view kFragmentAllowed =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!$&'()*+,;=:@/?";

// The method is one token: no spaces, line breaks or separators.
bool isToken(std::string_view text) {
    if (text.empty()) return false;
    for (unsigned char c : text) {
        // Control characters, space, DEL, non-ASCII bytes and HTTP separators are refused. "PUT"
        // passes, but "GET /x" and "" fail.
        if (c <= 0x20 || c >= 0x7F ||
            std::string_view("\"(),/:;<=>?@[\\]{}").find(static_cast<char>(c)) !=
                std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// The record is taken by value, so redaction touches only the logged copy.
boost::json::object logged(boost::json::object record) {
    for (const char* key : {"source", "target"}) {
        if (auto* value = record.if_contains(key); value && value->is_string()) {
            *value = HTTPClient::redactedURL(value->get_string());
        }
    }
    return record;
}

}  // namespace

const BRVPluginActions& BRVFileTransfer::actions() const {
    static const BRVPluginActions table = BRVPluginActions()
                                              .add("upload", &BRVFileTransfer::upload)
                                              .add("download", &BRVFileTransfer::download)
                                              .add("abort", &BRVFileTransfer::abort);
    return table;
}

void BRVFileTransfer::registerClass() {
    BRVPluginFactories::shared().add<BRVFileTransfer>("BRVFileTransfer");
    // Partial downloads left from an earlier run are removed before the web view exists, so no new
    // transfer can be running yet.
    BRVStartupHooks::shared().addBeforeWebView("BRVFileTransfer", [](BRVViewController&) {
        BRVFileTransferDelegate::removeStalePartialDownloads();
    });
}

void BRVFileTransfer::pluginInitialize() {
    std::lock_guard lock(lock_);
    activeTransfers_.clear();
}

void BRVFileTransfer::onReset() {
    std::map<std::string, std::shared_ptr<BRVFileTransferDelegate>> transfers;
    {
        std::lock_guard lock(lock_);
        transfers.swap(activeTransfers_);
    }
    // The records are swapped out under the lock and cancelled after it is released, so the lock
    // is not held while each record cancels.
    for (auto& [id, record] : transfers) record->cancelTransfer();
}

// --- Error records and headers ---

boost::json::object BRVFileTransfer::createFileTransferError(
    FileTransferErrorCode code, const std::optional<std::string>& source,
    const std::optional<std::string>& target) {
    boost::json::object record;
    record["code"] = static_cast<std::int32_t>(code);
    if (source) record["source"] = *source;
    if (target) record["target"] = *target;
    logf("FileTransferError {}", boost::json::serialize(logged(record)));
    return record;
}

boost::json::object BRVFileTransfer::createFileTransferError(
    FileTransferErrorCode code, const std::optional<std::string>& source,
    const std::optional<std::string>& target, long httpStatus,
    const std::optional<std::string>& body) {
    boost::json::object record;
    record["code"] = static_cast<std::int32_t>(code);
    if (source) record["source"] = *source;
    if (target) record["target"] = *target;
    // This overload always includes http_status, even when it is 0.
    record["http_status"] = httpStatus;
    if (body) record["body"] = *body;
    logf("FileTransferError {}", boost::json::serialize(logged(record)));
    return record;
}

bool BRVFileTransfer::applyRequestHeaders(const boost::json::object* headers,
                                          platform::HTTPHeaders& request) const {
    // These defaults are set first. A page header of the same name replaces them, because the
    // second loop removes a name before adding its values.
    request.set("X-Requested-With", "XMLHttpRequest");
    if (auto delegate = commandDelegate()) {
        if (auto agent = delegate->userAgent(); !agent.empty()) request.set("User-Agent", agent);
    }
    if (!headers) return true;
    // Checked whole before anything is applied: a line break would start a header of its own.
    for (const auto& [name, value] : *headers) {
        if (!isToken(name)) return false;
        // A single value is wrapped in a one-element array, so scalars and arrays share one loop.
        const boost::json::array one{value};
        const auto& values = value.is_array() ? value.get_array() : one;
        for (const auto& element : values) {
            // A null header value is checked as the text "null", the same text the second loop
            // sends.
            auto text = element.is_null() ? std::optional<std::string>("null")
                                          : BRVMultipartForm::fieldValue(element);
            // Values that fieldValue() cannot render are skipped here and again in the second
            // loop, rather than refused.
            if (text && !BRVMultipartForm::isHeaderSafe(*text)) return false;
        }
    }
    for (const auto& [name, value] : *headers) {
        request.remove(name);
        const boost::json::array one{value.is_null() ? boost::json::value("null") : value};
        const auto& values = value.is_array() ? value.get_array() : one;
        for (const auto& element : values) {
            // An array adds one header line per element, so ["a","b"] sends the name twice.
            if (auto text = BRVMultipartForm::fieldValue(element)) request.add(name, *text);
        }
    }
    return true;
}

void BRVFileTransfer::addTransfer(const std::shared_ptr<BRVFileTransferDelegate>& record) {
    std::lock_guard lock(lock_);
    // A later transfer with the same objectId replaces the earlier entry.
    activeTransfers_[record->objectId] = record;
}

void BRVFileTransfer::removeTransfer(const BRVFileTransferDelegate& record) {
    std::lock_guard lock(lock_);
    auto it = activeTransfers_.find(record.objectId);
    // The entry is erased only when it is this very record, so an older record finishing cannot
    // unregister a newer one that reused its objectId.
    if (it != activeTransfers_.end() && it->second.get() == &record) activeTransfers_.erase(it);
}

void BRVFileTransfer::sendError(const BRVCommandPtr& command, boost::json::object record) {
    if (auto delegate = commandDelegate()) {
        delegate->sendPluginResult(BRVPluginResult::resultWithStatusMessageAsDictionary(
                                       PluginResultStatus::Error, std::move(record)),
                                   command->callbackId());
    }
}

std::shared_ptr<BRVFile> BRVFileTransfer::fileService() const {
    auto delegate = commandDelegate();
    return std::dynamic_pointer_cast<BRVFile>(delegate ? delegate->getCommandInstance("File")
                                                       : nullptr);
}

bool BRVFileTransfer::honourTrustAllHosts(bool requested) {
    if (!requested) return false;
    auto delegate = commandDelegate();
    if (delegate &&
        delegate->settings().brivaneBoolSettingForKey(kAllowTrustAllHostsPreference, false)) {
        return true;
    }
    // The atomic exchange makes the refusal log appear once per plugin instance, however many
    // requests ask for it.
    if (!trustRefusalLogged_.exchange(true)) {
        logf(
            "File Transfer: trustAllHosts refused; certificates are checked unless config.xml "
            "sets the preference {} to true",
            kAllowTrustAllHostsPreference);
    }
    return false;
}

// --- Upload ---

void BRVFileTransfer::upload(const BRVCommandPtr& command) {
    const std::string source = stringArgument(command, 0);
    const std::string server = stringArgument(command, 1);
    auto notFound = [&] {
        sendError(command,
                  createFileTransferError(FileTransferErrorCode::FileNotFound, source, server));
    };

    // A data URL counts as base64 when "base64" appears anywhere in it. The payload is everything
    // after the first comma.
    if (source.starts_with("data:") && source.find("base64") != std::string::npos) {
        const auto comma = source.find(',');
        if (comma == std::string::npos) {
            return sendError(command, createFileTransferError(FileTransferErrorCode::InvalidUrl,
                                                              source, server));
        }
        auto bytes = std::make_shared<std::vector<std::uint8_t>>();
        // An empty payload ("data:;base64,") uploads an empty part. A payload that decodes to no
        // bytes is refused as file-not-found by uploadData().
        if (comma + 1 < source.size()) {
            // GLib's decoder skips characters outside the base64 alphabet.
            gsize length = 0;
            const platform::GCharPtr decoded(
                reinterpret_cast<char*>(g_base64_decode(source.c_str() + comma + 1, &length)));
            bytes->assign(decoded.get(), decoded.get() + length);
            if (bytes->empty()) return uploadData(command, std::nullopt);
        }
        // The part shares ownership of the bytes, so they live as long as the request body does.
        platform::HTTPBodyPart part{bytes, bytes->data(), bytes->size(), nullptr};
        return uploadData(command, part);
    }

    // A file-system URL, a file URL or an absolute path, inside the app's own folders only.
    auto file = fileService();
    if (!file) return notFound();
    auto path = file->confinedPathFor(source);
    if (!path) {
        // A file system without native paths (the photo library) is read through its own read.
        if (readThroughFileSystem(*file, command, source)) return;
        logf("Error opening file {}: {}", HTTPClient::redactedURL(source), path.error().message);
        return notFound();
    }
    // Read as it is sent (never mapped: a file cut meanwhile fails the upload, not the program),
    // opened without following links.
    auto body =
        HTTPBodyFile::adopt(platform::openInside(path->root, path->path, O_RDONLY | O_NONBLOCK));
    if (!body) {
        logf("Error opening file {}: {}", HTTPClient::redactedURL(source), "not a readable file");
        return notFound();
    }
    uploadData(command, platform::HTTPBodyPart::ofFile(std::move(body)));
}

bool BRVFileTransfer::readThroughFileSystem(BRVFile& file, const BRVCommandPtr& command,
                                            const std::string& source) {
    // Paths and file URLs were already handled by confinedPathFor(), so they never take this
    // route.
    if (source.starts_with("/") || source.starts_with("file:")) return false;
    auto url = file.fileSystemURLforArg(source);
    auto fileSystem = url ? file.filesystemForURL(*url) : nullptr;
    // Local file systems are read above, confined and streamed; only the others come here.
    if (!fileSystem || fileSystem->filesystemPathForURL(*url)) return false;
    std::weak_ptr<BRVPlugin> weak = weak_from_this();
    const std::string server = stringArgument(command, 1);
    fileSystem->readFileAtURL(
        *url, 0, -1,
        [weak, command, source, server](std::shared_ptr<const BRVBytes> bytes,
                                        std::optional<std::string>, std::int32_t error) {
            auto self = std::static_pointer_cast<BRVFileTransfer>(weak.lock());
            if (!self) return;
            if (error != 0 || !bytes) {
                return self->sendError(
                    command,
                    createFileTransferError(FileTransferErrorCode::FileNotFound, source, server));
            }
            self->uploadData(command,
                             platform::HTTPBodyPart{bytes, bytes->data(), bytes->size(), nullptr});
        });
    // The caller must not reply, because the read callback sends either the upload or the error.
    return true;
}

void BRVFileTransfer::uploadData(const BRVCommandPtr& command,
                                 std::optional<platform::HTTPBodyPart> file) {
    const std::string source = stringArgument(command, 0);
    const std::string server = stringArgument(command, 1);
    const std::string fileKey = stringArgument(command, 2, "file");
    const std::string fileName = stringArgument(command, 3, "image.jpg");
    std::optional<std::string> mimeType = "image/jpeg";
    // Any argument at index 4 replaces the JPEG default with whatever asString() yields for it.
    if (const BRVValue* value = command->argumentAtIndex(4)) mimeType = value->asString();
    const boost::json::object* params = objectArgument(command, 5);
    const bool trustAllHosts = boolArgument(command, 6, false);
    const bool chunkedMode = boolArgument(command, 7, true);
    const boost::json::object* headers = objectArgument(command, 8);
    const std::string objectId = stringArgument(command, 9);
    const std::string httpMethod = stringArgument(command, 10, "POST");
    auto refuse = [&](FileTransferErrorCode code) {
        sendError(command, createFileTransferError(code, source, server));
    };

    // A relative reference ("upload.php") is a URL too; its connection then fails.
    if (server.empty() || !boost::urls::parse_uri_reference(server).has_value()) {
        logf("File Transfer Error: Invalid server URL {}", HTTPClient::redactedURL(server));
        return refuse(FileTransferErrorCode::InvalidUrl);
    }
    if (!file) return refuse(FileTransferErrorCode::FileNotFound);

    platform::HTTPRequest request;
    request.url = server;
    request.method = httpMethod;
    // Page text that would end a header line early is refused rather than sent.
    auto invalid = [&](std::string_view field) {
        logf("File Transfer Error: Invalid {} for {}", field, HTTPClient::redactedURL(server));
        refuse(FileTransferErrorCode::InvalidUrl);
    };
    if (!isToken(httpMethod)) return invalid("httpMethod");
    if (params) {
        // A "__cookie" parameter becomes the Cookie header itself, and the client's own cookie
        // handling is turned off so that the two do not mix.
        if (const auto* cookie = params->if_contains("__cookie")) {
            auto text = BRVMultipartForm::fieldValue(*cookie);
            if (!text || !BRVMultipartForm::isHeaderSafe(*text)) return invalid("__cookie");
            request.headers.set("Cookie", *text);
            request.handleCookies = false;
        }
    }
    // The key test is case-sensitive: a page header "content-type" still gets the multipart body
    // and boundary.
    const bool multipart = !(headers && headers->contains("Content-Type"));
    if (multipart) {
        request.headers.set("Content-Type",
                            "multipart/form-data; boundary=" + std::string(kBRVFormBoundary));
    }
    if (!applyRequestHeaders(headers, request.headers)) return invalid("headers");

    std::string badField;
    // The form is built even when the body is not multipart, so bad parameter text is refused in
    // both modes. badField names the field that failed.
    auto form = BRVMultipartForm::build(params, fileKey, fileName, mimeType, file->size, &badField);
    if (!form) return invalid(badField);
    std::vector<platform::HTTPBodyPart> body;
    if (multipart) {
        // The shared strings keep the form text alive for as long as the body parts point into it.
        auto before = std::make_shared<std::string>(std::move(form->before));
        auto after = std::make_shared<std::string>(std::move(form->after));
        body.push_back({before, reinterpret_cast<const std::uint8_t*>(before->data()),
                        before->size(), nullptr});
        // An empty file contributes no part, but the form's opening and closing text are still
        // sent.
        if (file->size > 0) body.push_back(*file);
        body.push_back(
            {after, reinterpret_cast<const std::uint8_t*>(after->data()), after->size(), nullptr});
    } else {
        // This only logs: the request still goes out, with an empty body.
        if (chunkedMode && file->size == 0) {
            log("Uploading of an empty file is not supported for chunkedMode=true and "
                "multipart=false");
        }
        if (file->size > 0) body.push_back(*file);
    }
    request.body = std::move(body);
    // Content-Length is computed from the finished body, so it matches exactly what is sent.
    request.headers.set("Content-Length", std::to_string(request.bodyLength()));

    auto record = std::make_shared<BRVFileTransferDelegate>();
    record->command = std::static_pointer_cast<BRVFileTransfer>(shared_from_this());
    // "INVALID" stands in when the command has no callback id.
    record->callbackId = command->callbackId().value_or("INVALID");
    record->direction = TransferDirection::Upload;
    record->objectId = objectId;
    record->source = source;
    record->target = server;
    record->trustAllHosts = honourTrustAllHosts(trustAllHosts);
    record->filePlugin = fileService();
    request.trustAllHosts = record->trustAllHosts;
    record->request = std::move(request);
    record->start();
}

// --- Download ---

void BRVFileTransfer::download(const BRVCommandPtr& command) {
    const std::string source = stringArgument(command, 0);
    const std::string givenTarget = stringArgument(command, 1);
    std::string target = givenTarget;
    const bool trustAllHosts = boolArgument(command, 2, false);
    const std::string objectId = stringArgument(command, 3);
    const boost::json::object* headers = objectArgument(command, 4);
    auto file = fileService();

    // For example, "/docs//a.txt" becomes "/docs/a.txt", and a bare name such as "my file.txt" is
    // percent-encoded to "my%20file.txt" before confinement.
    const bool localPath = target.starts_with("/");
    if (localPath) {
        target = collapseDoubleSlashes(target);
    } else if (!parsesAsURL(target)) {
        target = brv_percentEncode(target, kFragmentAllowed);
    }
    // The target must lie in a writable file system of the app; a path that leaves every root,
    // the bundle, or the photo library's pseudo-paths give no target.
    auto targetPath = file ? file->confinedPathFor(target, true)
                           : platform::Result<BRVFile::ConfinedPath>(platform::Error{1, ""});
    std::string targetURL = target;
    if (targetPath && localPath) {
        auto url = file->fileSystemURLforLocalPath(targetPath->path.string());
        // A local path is reported back as the file-system URL of its location when one exists,
        // otherwise as a file URL.
        targetURL = url && url->url() ? *url->url() : brv_fileURL(targetPath->path);
    }
    // The page's own text (local paths after the "//" pass), not its percent-encoded form.
    const std::string& targetString = localPath ? target : givenTarget;
    auto invalid = [&] {
        sendError(command,
                  createFileTransferError(FileTransferErrorCode::InvalidUrl, source, targetString));
    };

    platform::HTTPRequest request;
    request.url = source;
    // A file URL source is read only from the app's own folders.
    const bool fileSource =
        source.size() >= 5 && g_ascii_strncasecmp(source.c_str(), "file:", 5) == 0;
    std::optional<std::filesystem::path> sourcePath;
    if (fileSource && file) {
        // Without a File service, a file source has no native path and is refused below.
        if (auto path = file->nativePathFor(source)) sourcePath = *path;
    }
    // The source is checked before the target, so a request with both wrong reports the source.
    if (!parsesAsURL(source) || (fileSource && !sourcePath)) {
        logf("File Transfer Error: Invalid server URL {}", HTTPClient::redactedURL(source));
        return invalid();
    }
    if (!targetPath) {
        logf("File Tranfer Error: Invalid target URL {}", HTTPClient::redactedURL(targetString));
        return invalid();
    }
    if (sourcePath) {
        // The request reads the resolved native file, not the page's URL, and file URLs are
        // allowed for this request only.
        request.url = brv_fileURL(*sourcePath);
        request.allowFileURL = true;
    }
    if (!applyRequestHeaders(headers, request.headers)) {
        logf("File Transfer Error: Invalid headers for {}", HTTPClient::redactedURL(source));
        return invalid();
    }

    auto record = std::make_shared<BRVFileTransferDelegate>();
    record->command = std::static_pointer_cast<BRVFileTransfer>(shared_from_this());
    record->callbackId = command->callbackId().value_or("INVALID");
    record->direction = TransferDirection::Download;
    record->objectId = objectId;
    record->source = source;
    record->target = targetURL;
    // The confined path and its root go with the record, so the download is written inside that
    // root.
    record->targetPath = targetPath->path;
    record->targetRoot = targetPath->root;
    record->trustAllHosts = honourTrustAllHosts(trustAllHosts);
    record->filePlugin = file;
    request.trustAllHosts = record->trustAllHosts;
    record->request = std::move(request);
    record->start();
}

void BRVFileTransfer::abort(const BRVCommandPtr& command) {
    const std::string objectId = stringArgument(command, 0);
    std::shared_ptr<BRVFileTransferDelegate> record;
    {
        std::lock_guard lock(lock_);
        auto it = activeTransfers_.find(objectId);
        // An unknown objectId is ignored silently, and abort sends no reply of its own.
        if (it == activeTransfers_.end()) return;
        record = it->second;
    }
    // The abort runs outside the lock, on the record taken out of the map.
    record->abort();
}

}  // namespace brv
