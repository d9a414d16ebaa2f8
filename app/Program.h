#pragma once
#include <functional>

namespace brv {

// The whole program: parses the command line and runs a bundle. registerExtraClasses, when given,
// adds plug-in classes after the built-in ones (benchmarks add their own).
int brivaneMain(int argc, char** argv, const std::function<void()>& registerExtraClasses = {});

}  // namespace brv
