#pragma once
// Where the brivane program finds its own files: the page library and the app template.
#include <filesystem>

namespace brv {

// $BRIVANE_DATA_DIR when set; else share/brivane beside an installed program
// (<prefix>/bin/brivane -> <prefix>/share/brivane); else the source tree the program was built
// from. Holds pagelib/brivane.js and templates/app/.
std::filesystem::path dataDirectory();
// The running program's own file.
std::filesystem::path programPath();

}  // namespace brv
