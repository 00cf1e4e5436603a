// The --ease curves: CSS's easing functions, as the command line and an edit
// file give them.
#pragma once

#include <string>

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
// "linear", "ease", "ease-in", "ease-out", "ease-in-out" or
// "cubic-bezier(x1,y1,x2,y2)"; a usage Failure naming `what` otherwise.
Ease ParseEase(const std::string& text, const std::string& what);
// The text that parses back to e: its CSS name, else its cubic-bezier().
std::string EaseText(const Ease& e);

}  // namespace dravelin::tool
