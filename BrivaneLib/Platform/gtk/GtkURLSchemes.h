#pragma once
// Custom URL schemes in WebKit: requests are answered by the platform's handlers on the
// background pool and finished on the main thread; bodies are streams WebKit pulls from, so a
// large file is never read whole.
#include <webkit/webkit.h>

#include <memory>
#include <string>

#include "../URLScheme.h"

namespace brv::platform {
class WebView;
}  // namespace brv::platform

namespace brv::platform::gtk {

// Hooks the scheme into the default web context (once); requests go to the installed
// platform's loadURLScheme().
void registerWebKitURLScheme(const std::string& scheme);
// Lets the requests of a web view name the platform web view that shows it.
void tagWebView(WebKitWebView* view, const WebView* owner);
// A GInputStream reading from the source (full transfer).
GInputStream* byteSourceInputStream(std::shared_ptr<ByteSource> source);

}  // namespace brv::platform::gtk
