// dravelin info: what the effect tells a host about itself, decoded.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "entry/Identity.h"
#include "entry/Version.h"
#include "host/Fixed.h"
#include "minihost/Host.h"
#include "tool/base/Failure.h"
#include "tool/base/Text.h"
#include "tool/commands/Commands.h"
#include "tool/session/About.h"
#include "tool/session/Effect.h"

namespace dravelin::tool {

namespace {

// One bit and the text printed for it. A bit without a row still shows up, among PrintFlags'
// unknown bits.
struct FlagName {
    uint32_t bit;
    const char* name;
};

constexpr FlagName kOutFlags[] = {
    {PF_OutFlag_USE_OUTPUT_EXTENT, "USE_OUTPUT_EXTENT (writes only the output's extent)"},
    {PF_OutFlag_DEEP_COLOR_AWARE, "DEEP_COLOR_AWARE (renders 16 bits per channel)"},
};
constexpr FlagName kOutFlags2[] = {
    {PF_OutFlag2_SUPPORTS_THREADED_RENDERING,
     "SUPPORTS_THREADED_RENDERING (frames may render at once)"},
};

std::string Hex(uint32_t v) {
    // Needs 11 bytes: "0x", eight digits and the final NUL.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

template <size_t N>
void PrintFlags(const char* label, int32_t value, const FlagName (&names)[N]) {
    // Unsigned, so that masking and printing treat the top bit like the others.
    uint32_t left = static_cast<uint32_t>(value);
    std::printf("  %-11s %s\n", label, Hex(left).c_str());
    for (const FlagName& f : names) {
        if (left & f.bit) {
            std::printf("              %s\n", f.name);
            // Each named bit is taken out, so that what is left at the end has no name. With rows
            // for bits 2 and 4, the value 7 prints both names and then unknown bits 0x00000001.
            left &= ~f.bit;
        }
    }
    if (left != 0) {
        std::printf("              unknown bits %s\n", Hex(left).c_str());
    }
}

const char* StageName(uint32_t stage) {
    static const char* const names[] = {"development", "alpha", "beta", "release"};
    // The mask keeps the index within the four names whatever the caller passes; a fifth name
    // would need a wider one.
    return names[stage & 3];
}

std::string Fixed(PF_Fixed v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", FromFixed(v));
    return text;
}

// A fraction shown as a percentage.
std::string Percent(PF_Fixed v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g %%", FromFixed(v) * 100.0);
    return text;
}

// A value that already is a percentage.
std::string PercentValue(PF_Fixed v) {
    char text[32];
    // The value is 16.16 fixed point and already counts in percent, so it is not multiplied by 100
    // as in Percent: 3276800 / 65536 shows as "50 %".
    std::snprintf(text, sizeof text, "%g %%", v / 65536.0);
    return text;
}

std::string Quoted(const char* s) {
    std::string q(1, '"');
    // A null pointer prints as an empty pair of quotes, since appending a null to a string is
    // undefined.
    q += s != nullptr ? s : "";
    q += '"';
    return q;
}

// The first line is left open after the id; each case ends it with its kind, the default included,
// so a new case must print its own line end.
void PrintParameter(int32_t index, const PF_ParamDef& d) {
    std::printf("  %d  %s, id %d", index, Quoted(d.name).c_str(), d.uu.id);
    switch (d.param_type) {
        case PF_Param_FIX_SLIDER: {
            const PF_FixedSliderDef& s = d.u.fd;
            const bool pct = (s.display_flags & PF_ValueDisplayFlag_PERCENT) != 0;
            // The display flag picks how all five values are shown: the same 0.5 reads "50 %" with
            // it and "0.5" without. Percent and Fixed must keep the same signature for this choice
            // to compile.
            auto show = pct ? Percent : Fixed;
            std::printf(": fixed-point slider\n");
            std::printf("       valid %s to %s, slider %s to %s, default %s\n",
                        show(s.valid_min).c_str(), show(s.valid_max).c_str(),
                        show(s.slider_min).c_str(), show(s.slider_max).c_str(),
                        show(s.dephault).c_str());
            std::printf("       precision %d, display flags %d%s\n", s.precision, s.display_flags,
                        pct ? " (percent)" : "");
            break;
        }
        case PF_Param_POINT: {
            const PF_PointDef& p = d.u.td;
            std::printf(": point\n");
            // A point's default is held in percent of the layer's size, hence PercentValue and not
            // Percent.
            std::printf("       default %s, %s of the layer's width and height%s\n",
                        PercentValue(p.x_dephault).c_str(), PercentValue(p.y_dephault).c_str(),
                        p.restrict_bounds ? ", kept inside the layer" : ", may leave the layer");
            break;
        }
        case PF_Param_CHECKBOX: {
            const PF_CheckBoxDef& b = d.u.bd;
            std::printf(": checkbox labelled %s\n", Quoted(b.u.nameptr).c_str());
            std::printf("       default %s\n", b.dephault ? "on" : "off");
            break;
        }
        default:
            std::printf(": type %d\n", d.param_type);
            break;
    }
}

// What Record collects from the library's one call. The strings are copies, so printing them does
// not depend on how long the library keeps its own.
struct Registration {
    int calls = 0;
    std::string name, match_name, category, entry_point, support_url;
    uint32_t kind = 0;
    int32_t api_major = 0, api_minor = 0, reserved_info = 0;
};

// The host's side of registration: the library calls it back with `data` as PrintRegistration
// passed it, which must therefore point to a Registration. Its parameters must match the callback
// type the entry point takes.
PF_Err Record(void* data, const char* name, const char* match_name, const char* category,
              const char* entry_point, uint32_t kind, int32_t api_major, int32_t api_minor,
              int32_t reserved_info, const char* support_url) {
    auto* r = static_cast<Registration*>(data);
    // A null is kept as the text "(null)", since building a string from a null pointer is
    // undefined.
    auto text = [](const char* s) { return std::string(s != nullptr ? s : "(null)"); };
    // Counted because a second call would overwrite the first one's fields; PrintRegistration
    // refuses any count but one.
    ++r->calls;
    r->name = text(name);
    r->match_name = text(match_name);
    r->category = text(category);
    r->entry_point = text(entry_point);
    r->kind = kind;
    r->api_major = api_major;
    r->api_minor = api_minor;
    r->reserved_info = reserved_info;
    r->support_url = text(support_url);
    return PF_Err_NONE;
}

std::string FourCharacters(uint32_t v) {
    std::string s;
    // The highest byte comes first: 0x41424301 gives "ABC.", the unprintable 1 shown as a dot so
    // that no control character reaches the terminal.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((v >> shift) & 0xFF);
        s += (c >= 32 && c < 127) ? c : '.';
    }
    return s;
}

void PrintRegistration(const minihost::EffectLibrary& library) {
    std::printf("\nRegistration (PluginDataEntryFunction2)\n");
    // A library without this entry point is reported as such and does not make the command fail.
    if (library.plugin_data_entry() == nullptr) {
        std::printf("  not exported\n");
        return;
    }
    Registration r;
    const PF_Err err =
        library.plugin_data_entry()(&r, Record, nullptr, "dravelin", DRAVELIN_VERSION_TEXT);
    // The error is looked at before the count, so a library that fails before calling back is
    // reported by its own error and not as having called 0 times.
    if (err != PF_Err_NONE) {
        throw Failure(EffectError(err, "from PluginDataEntryFunction2"));
    }
    if (r.calls != 1) {
        throw Failure("PluginDataEntryFunction2 called the host's callback " +
                      std::to_string(r.calls) + " times instead of once");
    }
    std::printf("  name         %s\n", r.name.c_str());
    std::printf("  match name   %s\n", r.match_name.c_str());
    std::printf("  category     %s\n", r.category.c_str());
    std::printf("  entry point  %s\n", r.entry_point.c_str());
    std::printf("  kind         %s \"%s\"\n", Hex(r.kind).c_str(), FourCharacters(r.kind).c_str());
    std::printf("  API version  %d.%d\n", r.api_major, r.api_minor);
    std::printf("  reserved     %d\n", r.reserved_info);
    std::printf("  support URL  %s\n", r.support_url.c_str());
}

}  // namespace

// The effect's answers to its set-up land in `setup`, which NewInstance must fill before the
// version, flags and parameter count are printed from it. The registration comes last and is asked
// of the library itself; a Failure there leaves the earlier sections already printed.
int RunInfo(const Options& options) {
    const std::string path = options.lib.empty() ? DefaultLibraryPath() : options.lib;
    Effect effect(path);
    PF_OutData setup{};
    minihost::Instance instance = effect.NewInstance(&setup);
    // Gathered before the first line is printed, so that a failure here leaves no half-finished
    // report.
    const std::vector<std::string> about = AboutLines(effect, instance);
    std::printf("Effect library %s\n\nAbout\n", ForTerminal(path).c_str());
    for (const std::string& line : about) std::printf("  %s\n", line.c_str());

    const identity::VersionParts v = identity::UnpackVersion(setup.my_version);
    std::printf("\nVersion %s\n  %u.%u, fix level %u, %s stage, build %u\n",
                Hex(setup.my_version).c_str(), v.major, v.minor, v.fix, StageName(v.stage),
                v.build);

    std::printf("\nFlags\n");
    PrintFlags("out_flags", setup.out_flags, kOutFlags);
    PrintFlags("out_flags2", setup.out_flags2, kOutFlags2);

    std::printf("\nParameters (%d, the input layer included)\n", setup.num_params);
    std::printf("  0  the input layer\n");
    // Starts at 1 and includes count(), because index 0 is the input layer, printed above by hand.
    for (int32_t i = 1; i <= instance.params.count(); ++i) {
        PrintParameter(i, instance.params.definition(i));
    }
    PrintRegistration(*effect.host().library());
    return 0;
}

}  // namespace dravelin::tool
