#pragma once
// Where the host's page comes from: the start page's URL and the error page's URL, resolved
// against the web content of the bundle.
#include <optional>
#include <string>

namespace brv {

class BRVCommandDelegate;
class BRVPreferences;

// The start page: an absolute URL as given, a page of a remote web folder, a resource of another
// bundle, or (the usual case) a file of the web content with its query or fragment kept. None
// when the file does not exist.
std::optional<std::string> brv_startPageURL(const std::string& wwwFolderName,
                                            const std::string& startPage,
                                            BRVCommandDelegate& commandDelegate);
// The "ErrorUrl" preference: an absolute URL as given, else a file of the web content; none when
// unset or not found.
std::optional<std::string> brv_errorPageURL(const BRVPreferences& settings,
                                            BRVCommandDelegate& commandDelegate);

}  // namespace brv
