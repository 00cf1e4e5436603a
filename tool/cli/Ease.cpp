/*
 * Reads, writes and evaluates easing curves. ParseEase tries the names of kEases before the
 * function form, and EaseText goes the other way, preferring a name when the values match one. At
 * relies on the x range that ParseEase enforces: outside 0..1 the curve's x could turn back and
 * the bisection would have no single answer.
 */
#include "tool/cli/Ease.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include "tool/base/Failure.h"
#include "tool/base/Text.h"

namespace dravelin::tool {

std::string EaseChoices() {
    std::vector<std::string> names = NamesOf(kEases);
    names.push_back(std::string(kBezierFunction) + "(x1,y1,x2,y2)");
    return ListNames(names);
}

std::string EaseText(const Ease& e) {
    for (const NameRow<Ease>& n : kEases) {
        if (n.value == e) return n.name;
    }
    return std::string(kBezierFunction) + "(" + FormatNumber(e.x1) + "," + FormatNumber(e.y1) +
           "," + FormatNumber(e.x2) + "," + FormatNumber(e.y2) + ")";
}

double Ease::At(double t) const {
    if (linear || t <= 0 || t >= 1) return std::clamp(t, 0.0, 1.0);
    // x(u) rises with u since x1 and x2 lie in 0..1: bisect for x(u) = t.
    auto bezier = [](double u, double p1, double p2) {
        const double v = 1 - u;
        return 3 * v * v * u * p1 + 3 * v * u * u * p2 + u * u * u;
    };
    double lo = 0, hi = 1;
    // Sixty halvings shrink the bracket to 2^-60, so a fixed count serves instead of a tolerance.
    // Only x is solved for; y1 and y2 have no bounds, so the result may leave 0..1.
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (bezier(mid, x1, x2) < t ? lo : hi) = mid;
    }
    return bezier((lo + hi) / 2, y1, y2);
}

Ease ParseEase(const std::string& text, const std::string& what) {
    if (const std::optional<Ease> named = FindNamed(kEases, text)) return *named;
    const std::string head = std::string(kBezierFunction) + "(";
    if (text.rfind(head, 0) == 0 && text.back() == ')') {
        double v[4];
        size_t at = head.size();
        int count = 0;
        while (count < 4) {
            size_t end = text.find_first_of(",)", at);
            if (end == std::string::npos) break;
            std::string part = text.substr(at, end - at);
            // For a part made of spaces both searches give npos: the first erase empties it, and
            // npos + 1 wraps to 0 for the second.
            part.erase(0, part.find_first_not_of(' '));
            part.erase(part.find_last_not_of(' ') + 1);
            const char* last = part.data() + part.size();
            const auto [ptr, ec] = std::from_chars(part.data(), last, v[count]);
            if (part.empty() || ec != std::errc() || ptr != last || !std::isfinite(v[count])) {
                break;
            }
            ++count;
            at = end + 1;
            if (text[end] == ')') break;
        }
        // Four numbers must also use up the text. A fifth leaves `at` short of the end, and a ')'
        // after the third stops with count 3; both fall through to the general error.
        if (count == 4 && at == text.size()) {
            if (v[0] < 0 || v[0] > 1 || v[2] < 0 || v[2] > 1) {
                throw UsageError(what + ": " + text + " has an x outside 0..1");
            }
            return Ease{false, v[0], v[1], v[2], v[3]};
        }
    }
    throw UsageError(what + ": '" + text + "' is not " + EaseChoices());
}

}  // namespace dravelin::tool
