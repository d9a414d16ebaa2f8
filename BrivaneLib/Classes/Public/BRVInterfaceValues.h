#pragma once
// Values of the host's interface read from text: colour preferences and the orientations of the
// bundle's information list.
#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <vector>

#include "Platform/Geometry.h"

namespace brv {

// #RGB, #RRGGBB, #AARRGGBB, 0xRRGGBB or 0xAARRGGBB, letters in either case; none otherwise.
std::optional<platform::Color> brv_colorFromColorString(const std::string& colorString);
// The orientation numbers of a list of orientation names, in order; portrait when none is known.
std::vector<int> brv_parseInterfaceOrientations(const boost::json::value* orientations);

}  // namespace brv
