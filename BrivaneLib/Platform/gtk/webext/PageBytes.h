#pragma once
// Byte arrays between the shell and the top frame of its pages, as bytes: each array travels as
// an open memory file beside a user message, never as text.
//
// To the page ("brivane.bytes", parameters "(at)": one id per file): each file is read into an
// ArrayBuffer, kept under its id until the page's bytes function
// (`window.brivaneNativeBytes(id)`) takes it; `brivaneNativeBytes()` drops those left.
// From the page: `window.brivaneNativeBytesPost(list)` (for the shell's own post function, which
// takes it away from the page at the start of the document) sends the ArrayBuffers or typed arrays
// of the list as one "brivane.bytes" message (parameters "(at)", ids unused) to the view.
#include <webkit/webkit-web-process-extension.h>

namespace brv::webext {

inline constexpr const char* kBytesMessage = "brivane.bytes";

void registerPageBytes(WebKitWebProcessExtension* extension);

}  // namespace brv::webext
