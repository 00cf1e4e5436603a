// The --ease curves: CSS's easing functions, as the command line and an edit
// file give them.
#pragma once

#include <string>

#include "tool/base/Names.h"

namespace dravelin::tool {

// How completion runs over a transition's frames, as CSS's easing functions
// do: linear, or a cubic Bézier from (0,0) to (1,1) through two control
// points whose x lie in 0..1.
struct Ease {
    bool linear = true;
    double x1 = 0, y1 = 0, x2 = 1, y2 = 1;
    // Completion at time t in 0..1.
    double At(double t) const;
    bool operator==(const Ease&) const = default;
};
// CSS's named curves.
inline constexpr NameRow<Ease> kEases[] = {
    {"linear", Ease{}},
    {"ease", Ease{false, 0.25, 0.1, 0.25, 1}},
    {"ease-in", Ease{false, 0.42, 0, 1, 1}},
    {"ease-out", Ease{false, 0, 0, 0.58, 1}},
    {"ease-in-out", Ease{false, 0.42, 0, 0.58, 1}},
};
// CSS's function of any other curve, as it is given.
inline constexpr const char* kBezierFunction = "cubic-bezier";
// The names of kEases, then the form of the function: "linear, ... or
// cubic-bezier(x1,y1,x2,y2)".
std::string EaseChoices();
// A name of kEases or the function; a usage Failure naming `what` otherwise.
Ease ParseEase(const std::string& text, const std::string& what);
// The text that parses back to e: its CSS name, else its cubic-bezier().
std::string EaseText(const Ease& e);

}  // namespace dravelin::tool
