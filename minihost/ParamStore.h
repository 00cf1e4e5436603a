// The parameters an effect defined through add_param, and their keyframes on
// the host's time line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "host/HostInterface.h"

namespace minihost {

// A parameter's value: the slider's 16.16 value in `a`; the point's x and y
// (16.16 layer pixels) in `a` and `b`; the checkbox's state in `a`.
struct ParamValue {
    int32_t a = 0;
    int32_t b = 0;
    bool operator==(const ParamValue&) const = default;
};

class ParamStore {
public:
    // Index 1 upwards, in the order add_param was called.
    void Add(const PF_ParamDef& def);
    void Clear();
    int32_t count() const { return static_cast<int32_t>(defs_.size()); }  // without the layer
    const PF_ParamDef& definition(int32_t index) const;

    // Without keys a parameter keeps this value at every time.
    void SetValue(int32_t index, ParamValue value);
    // A key at `seconds`. Between keys the slider and the point interpolate
    // linearly (rounded to nearest); the checkbox holds the earlier key.
    // Before the first key and after the last, the nearest key holds.
    void SetKey(int32_t index, double seconds, ParamValue value);

    ParamValue ValueAt(int32_t index, double seconds) const;

    // Fills *def with the definition of `index` carrying its value at
    // `seconds`. False (def untouched) for an index that does not exist.
    bool CheckOut(int32_t index, double seconds, PF_ParamDef* def) const;

private:
    struct Entry {
        PF_ParamDef def;
        ParamValue value;
        std::map<double, ParamValue> keys;
    };
    const Entry* Find(int32_t index) const;
    size_t Slot(int32_t index) const;  // throws std::out_of_range
    Entry& Get(int32_t index);

    std::vector<Entry> defs_;
};

ParamValue ValueOf(const PF_ParamDef& def);
void StoreValue(PF_ParamDef* def, ParamValue value);

}  // namespace minihost
