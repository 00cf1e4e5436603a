#include "tool/commands/JoinJob.h"

#include <vector>

#include "tool/base/Failure.h"
#include "tool/base/OutputFile.h"
#include "tool/base/Process.h"
#include "tool/base/Text.h"
#include "tool/cli/CopyMode.h"
#include "tool/cli/EncoderOptions.h"
#include "tool/commands/JoinColour.h"

namespace dravelin::tool {

namespace {

// What must hold of an output before a clip is probed: a video, none of the
// inputs, in a folder that can take it, with ffmpeg there to write it.
void CheckOutput(const Options& options, const Edit& edit) {
    std::vector<std::string> inputs;
    for (const EditEntry& e : edit.clips) inputs.push_back(e.path);
    if (!options.edit.empty()) inputs.push_back(options.edit);
    CheckNotAnInput(options.output, inputs);
    CheckOutputFolder(options.output);
    FindProgram("ffmpeg");
}

// The encoder's stream of the whole output: every clip decoded by its own
// description into the output's, at the render's depth.
VideoStream StreamOf(const JoinEdit& edit, const EncoderSettings& settings) {
    VideoStream stream;
    stream.codec = edit.codec->codec;
    stream.width = edit.frame.width;
    stream.height = edit.frame.height;
    stream.rate = edit.frame.rate.Text();
    stream.aspect_num = edit.frame.pixel_aspect.num;
    stream.aspect_den = edit.frame.pixel_aspect.den;
    stream.colour = edit.colours.output;
    stream.settings = settings;
    stream.deep = edit.colours.render == minihost::Depth::k16;
    return stream;
}

// "output o.mp4: h264 1280x720 at 25 fps, crf 20, with sound"
std::string OutputLine(const JoinJob& job) {
    const VideoStream& s = job.stream;
    std::string line = "output " + ForTerminal(job.output) + ": " + NameOf(*s.codec) + " " +
                       std::to_string(s.width) + "x" + std::to_string(s.height) + " at " +
                       RateText(job.edit.plan.rate) + " fps";
    if (s.settings.crf) line += ", crf " + std::to_string(*s.settings.crf);
    if (s.settings.preset) line += std::string(", preset ") + NameOf(kPresets, *s.settings.preset);
    if (s.settings.bitrate) line += ", bitrate " + std::to_string(*s.settings.bitrate);
    if (s.sound.empty()) return line + ", no sound\n";
    return line + ", sound " + std::to_string(s.sound.sample_rate) + " Hz " + s.sound.layout +
           (job.curve == AudioCurve::kLinear ? ", linear" : ", equal-power") + " crossfades\n";
}

}  // namespace

JoinJob PlanJoinJob(const Options& options) {
    const EncoderSettings settings{options.crf, options.preset, options.bitrate};
    // A dry run with an output is checked as the run will be.
    const bool writes = !options.output.empty();
    if (writes && !IsVideoPath(options.output)) {
        throw UsageError("join writes a video (" + ContainerNames() + "), not " + options.output);
    }
    const Edit edit = EditOf(options);
    if (writes) CheckOutput(options, edit);
    JoinJob job;
    job.edit = PlanEdit(edit, options);
    job.output = options.output;
    job.progress = options.progress;
    job.curve = options.linear_audio ? AudioCurve::kLinear : AudioCurve::kEqualPower;
    // The render sees each frame as the host would: its pixels' shape included.
    job.render = options;
    job.render.pixel_aspect = job.edit.frame.pixel_aspect.value();
    if (!writes) return job;
    CheckEncoderOptions(options, job.edit.codec->codec, job.edit.codec->takes);
    job.stream = StreamOf(job.edit, settings);
    const std::vector<EditItem>& items = job.edit.items;
    const bool has_sound = HoldsSound(options.output) && SoundFormatOf(items).has_value();
    if (has_sound) job.stream.sound = MixSound(job.edit.plan, items, job.curve);
    job.copy = PlanCopy(options.copy, items, job.edit.plan, job.edit.frame, options.output,
                        *job.edit.codec, has_sound);
    return job;
}

std::string JoinJobText(const JoinJob& job) {
    const JoinEdit& e = job.edit;
    std::string text =
        PlanTable(e.plan, e.items, e.transitions) + ColourReport(e.colours.output, e.items);
    if (job.output.empty()) return text;
    text += job.copy ? CopyReport(*job.copy, e.plan) : "video: every frame encoded\n";
    return text + OutputLine(job);
}

}  // namespace dravelin::tool
