#pragma once

namespace brv {

// Fills the plug-in and engine factory tables with every class the program ships.
void registerPluginClasses();

}  // namespace brv
