#pragma once
// "brvfile:" URLs loaded by the web view itself (an <img>, a <video>, a fetch()): the file the
// URL names, streamed from disk, with byte ranges for media that seeks.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "Platform/URLScheme.h"
#include "Platform/WebView.h"

namespace brv {

class BRVFile;

// Answers one request: only the app's own web view (allowedWebView) showing one of the app's
// pages ("file:" or "brvfile:") is served; a file system that is missing, a file that is missing
// or not a regular file gives 404. Runs on any thread.
platform::URLSchemeResponse brv_loadFilesystemURL(const BRVFile& file,
                                                  const platform::URLSchemeRequest& request,
                                                  const platform::WebView* allowedWebView);

// The first and last byte of a single "bytes=" range of a file of the given size. None when the
// header is not one such range (it is then ignored); {1, 0} when it cannot be satisfied.
std::optional<std::pair<std::int64_t, std::int64_t>> brv_parseByteRange(std::string_view header,
                                                                        std::int64_t size);

}  // namespace brv
