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
// Lets the requests of a web view name the platform web view that shows it, and lets its media
// elements play the registered schemes.
void tagWebView(WebKitWebView* view, const WebView* owner);
// Loads the shell's extension into the default context's web processes (before the first one
// starts): media elements then play URLs of the schemes registered by the time a web process
// starts, through the same handlers.
void setUpWebProcessExtension();
// A GInputStream reading from the source (full transfer).
GInputStream* byteSourceInputStream(std::shared_ptr<ByteSource> source);

}  // namespace brv::platform::gtk
