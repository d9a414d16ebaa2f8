#pragma once
// A GStreamer source for the application's own URL schemes, inside the web process: WebKit hands
// the URL of a media element to GStreamer, which has no source for a custom scheme. This one asks
// the application (through the page's view) to open the URL, with the same checks as every other
// load of that scheme, and reads the open file it gets back: random access, so media can seek.
#include <gst/gst.h>
#include <webkit/webkit-web-process-extension.h>

#include <string>
#include <vector>

namespace brv::webext {

// The message name of an open request (parameters "(s)": the URL) and of its answer
// (parameters "(ix)": status and size; with the open file when the status is 200).
inline constexpr const char* kOpenMessage = "brivane.scheme.open";

// Registers the source for these schemes (once per process; GStreamer must be initialised) and
// follows the extension's pages: a source asks through the view of the only page of this process
// (with several it cannot tell which one plays the media, and refuses).
bool registerSchemeMediaSource(const std::vector<std::string>& schemes,
                               WebKitWebProcessExtension* extension);

}  // namespace brv::webext
