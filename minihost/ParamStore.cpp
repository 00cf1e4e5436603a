/*
 * Keeps the added parameters in a vector and works out the value of one at a given time. ValueOf
 * and StoreValue move values between the typed union and ParamValue, and CheckOut joins a stored
 * definition with what ValueAt derives. Public indices start at 1; Find and Slot turn them into
 * vector positions.
 */
#include "minihost/ParamStore.h"

#include <cmath>
#include <stdexcept>

namespace minihost {

ParamValue ValueOf(const PF_ParamDef& def) {
    switch (def.param_type) {
        case PF_Param_FIX_SLIDER:
            return {def.u.fd.value, 0};
        case PF_Param_POINT:
            return {def.u.td.x_value, def.u.td.y_value};
        case PF_Param_CHECKBOX:
            return {def.u.bd.value, 0};
        default:
            return {};
    }
}

// Other types are left alone, so CheckOut hands out their definition as added rather than with
// ValueOf's zeros.
void StoreValue(PF_ParamDef* def, ParamValue value) {
    switch (def->param_type) {
        case PF_Param_FIX_SLIDER:
            def->u.fd.value = value.a;
            break;
        case PF_Param_POINT:
            def->u.td.x_value = value.a;
            def->u.td.y_value = value.b;
            break;
        case PF_Param_CHECKBOX:
            def->u.bd.value = value.a;
            break;
        default:
            break;
    }
}

void ParamStore::Add(const PF_ParamDef& def) { defs_.push_back(Entry{def, ValueOf(def), {}}); }

void ParamStore::Clear() { defs_.clear(); }

const ParamStore::Entry* ParamStore::Find(int32_t index) const {
    if (index < 1 || index > count()) {
        return nullptr;
    }
    return &defs_[static_cast<size_t>(index) - 1];
}

size_t ParamStore::Slot(int32_t index) const {
    if (Find(index) == nullptr) {
        throw std::out_of_range("no parameter at index " + std::to_string(index));
    }
    return static_cast<size_t>(index) - 1;
}

ParamStore::Entry& ParamStore::Get(int32_t index) { return defs_[Slot(index)]; }

const PF_ParamDef& ParamStore::definition(int32_t index) const { return defs_[Slot(index)].def; }

void ParamStore::SetValue(int32_t index, ParamValue value) {
    Entry& e = Get(index);
    // ValueAt looks at the keys first, so a fixed value would stay hidden if any were left.
    e.keys.clear();
    e.value = value;
}

void ParamStore::SetKey(int32_t index, double seconds, ParamValue value) {
    Get(index).keys[seconds] = value;
}

namespace {

// The difference is taken in double because b - a can overflow int32_t. With a = 100, b = 200 and
// f = 0.25 the result is 125; ValueAt passes f between 0 and 1, so the result fits the cast.
int32_t Lerp(int32_t a, int32_t b, double f) {
    const double v = std::nearbyint(a + (static_cast<double>(b) - a) * f);
    return static_cast<int32_t>(v);
}

}  // namespace

ParamValue ParamStore::ValueAt(int32_t index, double seconds) const {
    const Entry* e = &defs_[Slot(index)];
    if (e->keys.empty()) {
        return e->value;
    }
    // The first key at or after the time. Past the last key it is end(), and stepping back is
    // valid because the map is not empty here.
    auto next = e->keys.lower_bound(seconds);
    if (next == e->keys.end()) {
        return std::prev(next)->second;
    }
    if (next->first == seconds || next == e->keys.begin()) {
        return next->second;
    }
    auto prev = std::prev(next);
    if (e->def.param_type == PF_Param_CHECKBOX) {
        return prev->second;
    }
    const double f = (seconds - prev->first) / (next->first - prev->first);
    return {Lerp(prev->second.a, next->second.a, f), Lerp(prev->second.b, next->second.b, f)};
}

bool ParamStore::CheckOut(int32_t index, double seconds, PF_ParamDef* def) const {
    const Entry* e = Find(index);
    if (e == nullptr) {
        return false;
    }
    *def = e->def;
    // Follows the copy, because StoreValue picks the union member by def->param_type.
    StoreValue(def, ValueAt(index, seconds));
    return true;
}

}  // namespace minihost
