#pragma once
// Where the web view keeps a page's web storage on disk, for the storage backup that copies it.
//
// The web view's data folder is Library/WebKit of the application home (the folder the desktop
// backend gives its WebKit network session). WebKitGTK 2.50 keeps each origin's storage in
// storage/<top>/<origin>/ below that folder; each name is the unpadded base64url text of SHA-256
// over the origin ("file://" for pages from the bundle) followed by the 8-byte salt in
// storage/salt. Pages from the bundle are one origin, so top and origin names are the same. When
// the salt is missing it is made here (WebKit adopts an existing salt), so that a copy put back
// into an empty data folder lies where WebKit will look.
#include <filesystem>

namespace brv::platform {

// The folder of the bundle pages' storage inside a web view data folder.
std::filesystem::path webViewOriginStorageFolder(const std::filesystem::path& dataFolder);

}  // namespace brv::platform
