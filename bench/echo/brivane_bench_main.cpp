// The brivane program with the benchmark-only echo plug-in added.
#include "BRVEcho.h"
#include "Program.h"

int main(int argc, char** argv) {
    return brv::brivaneMain(argc, argv,
                            [] { brv::BRVPluginFactories::shared().add<brv::BRVEcho>("BRVEcho"); });
}
