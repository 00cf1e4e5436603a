// dravelin: renders the transition through the stand-in host, from a terminal.
#include <csignal>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "tool/base/Failure.h"
#include "tool/base/MemoryLimit.h"
#include "tool/base/OutputFile.h"
#include "tool/base/Process.h"
#include "tool/base/Text.h"
#include "tool/cli/Options.h"
#include "tool/commands/Commands.h"
#include "tool/preview/Preview.h"

namespace {

// The one place that knows which function runs which command.
int Run(const dravelin::tool::Options& options) {
    namespace t = dravelin::tool;
    switch (options.command) {
        case t::Command::kRender:
            return t::RunRender(options);
        case t::Command::kSequence:
            return t::RunSequence(options);
        case t::Command::kSheet:
            return t::RunSheet(options);
        case t::Command::kInfo:
            return t::RunInfo(options);
        case t::Command::kPreview:
            return t::RunPreview(options);
        case t::Command::kJoin:
            return t::RunJoin(options);
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    namespace t = dravelin::tool;
    // A dying ffmpeg must surface as a write error with its message, not kill the tool.
    std::signal(SIGPIPE, SIG_IGN);
    t::RemoveTemporariesOnInterrupt();
    try {
        const t::Invocation inv =
            t::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        if (!inv.text.empty()) {
            std::fputs(inv.text.c_str(), stdout);
            return 0;
        }
        t::LimitChildMemory(t::ChildMemoryLimit(inv.options.memory_limit));
        return Run(inv.options);
    } catch (const t::Failure& f) {
        std::fprintf(stderr, "dravelin: %s\n", t::ForTerminal(f.what()).c_str());
        return static_cast<int>(f.kind());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "dravelin: out of memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dravelin: %s\n", t::ForTerminal(e.what()).c_str());
    }
    return 1;
}
