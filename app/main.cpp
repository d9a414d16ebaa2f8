// The brivane program.
#include "Program.h"

int main(int argc, char** argv) {
    return brv::brivaneMain(argc, argv);
}
