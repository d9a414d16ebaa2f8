/*
 * Plain value types for sizes, rectangles and colours, each compared field by field through
 * defaulted equality; a Rect's size() gives its width and height without the origin.
 */
#pragma once

namespace brv::platform {

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    Size size() const { return {width, height}; }
    bool operator==(const Rect&) const = default;
};

// Components from 0 to 1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    // Alpha defaults to 1, so a Color given only red, green and blue is opaque.
    double alpha = 1;
    bool operator==(const Color&) const = default;
};

// Autoresizing bits of a view.
enum AutoresizingMask : unsigned {
    kFlexibleWidth = 2,
    kFlexibleHeight = 16,
};

}  // namespace brv::platform
