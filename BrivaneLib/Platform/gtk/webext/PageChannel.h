#pragma once
// The page channel inside the web process: byte arrays from the shell to the top frame of its
// pages, and the page's messages with their byte arrays to the shell, as user messages (see
// ../PageChannelWire.h for the messages).
//
// To the page: each byte array is read into an ArrayBuffer and kept under its id until the page's
// bytes function (`window.brivaneNativeBytes(id)`) takes it; `brivaneNativeBytes()` drops those
// left.
// From the page: `window.brivaneNativeMessagePost(text, list)` (for the shell's own post function,
// which takes it away from the page at the start of the document) sends the text with the
// ArrayBuffers or typed arrays of the list.
#include <webkit/webkit-web-process-extension.h>

namespace brv::webext {

void registerPageChannel(WebKitWebProcessExtension* extension);

}  // namespace brv::webext
