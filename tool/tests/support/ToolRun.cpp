/*
 * Runs the tool as a child process with its output caught in a temporary folder, and reads and
 * writes the images that tests compare. ToolProcess builds the arguments and environment, spawns
 * the child and keeps its pid; Wait collects the exit status and output, and the destructor then
 * removes the folder. Stderr goes to a file or into a pipe, and held_err_ tells which: it is a
 * descriptor while the pipe is open and -1 otherwise. ReadRaw and WriteRaw keep 8 and 16 bit
 * samples as integers, so tests see the stored numbers.
 */
#include "tool/tests/support/ToolRun.h"

#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tool/imageio/ImageCodec.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
// The tests read and write fixtures with OpenImageIO, and decode clips with
// FFmpeg's libraries, in this process too; see tsan.supp, which the tool
// itself is given.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libOpenImageIO_Util.so\nrace:libOpenImageIO.so\n"
           "race:libavcodec.so\nrace:libavutil.so\nrace:libavfilter.so\nrace:libswscale.so\n";
}
#endif
#endif

namespace dravelin::tool::test {

namespace fs = std::filesystem;

namespace {

// The tests call the tool's image files in this process too.
[[maybe_unused]] const bool kModuleChosen = (UseImageModule(DRAVELIN_IMAGE_MODULE), true);

// ThreadSanitizer symbolizes the stacks of the races it then suppresses in
// the uninstrumented libraries (tsan.supp); now and then a frame lies in a
// mapping with no file behind it, and its symbolizer says so on the tool's
// stderr. That line is the sanitizer's, not the tool's; an unsuppressed
// race still fails the run by its report and exit code.
std::string WithoutSymbolizerNoise(std::string err) {
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
    const std::string noise = "LLVMSymbolizer: error reading file: No such file or directory\n";
    for (size_t at; (at = err.find(noise)) != std::string::npos;) err.erase(at, noise.size());
#endif
#endif
    return err;
}

// A file that can't be opened gives an empty string, not an error.
std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Reads in type T and then widens to double. The caller sizes image.values first, since its length
// sets the buffer's. T should match the file's own type, because OpenImageIO rescales between
// integers and floats: an 8 bit 255 read as float would arrive as 1.0.
template <typename T>
void ReadAs(OIIO::ImageInput& in, RawImage& image) {
    std::vector<T> data(image.values.size());
    if (!in.read_image(0, 0, 0, image.channels, OIIO::BaseTypeFromC<T>::value, data.data())) {
        throw std::runtime_error("cannot read back: " + in.geterror());
    }
    std::copy(data.begin(), data.end(), image.values.begin());
}

// Narrows the doubles to T before writing, so the values must already be in T's range: 0 to 255
// for 8 bits, not 0 to 1.
template <typename T>
bool WriteAs(OIIO::ImageOutput& out, const RawImage& image) {
    std::vector<T> data(image.values.begin(), image.values.end());
    return out.write_image(OIIO::BaseTypeFromC<T>::value, data.data());
}

}  // namespace

// Builds the list in three steps: the sanitizer's options, the inherited entries that env doesn't
// replace, then env itself. Options inherited in TSAN_OPTIONS are kept in front of the
// suppressions, joined by a colon.
std::vector<std::string> ToolEnvironment(const std::vector<std::string>& env) {
    std::vector<std::string> env_s;
    // Under ThreadSanitizer the tool takes the suppressions for OpenImageIO,
    // unless env gives options of its own.
    const bool own_tsan = std::any_of(env.begin(), env.end(), [](const std::string& e) {
        return e.rfind("TSAN_OPTIONS=", 0) == 0;
    });
    if (!own_tsan) {
        std::string tsan = "TSAN_OPTIONS=";
        if (const char* t = std::getenv("TSAN_OPTIONS"); t != nullptr && *t != '\0') {
            tsan += std::string(t) + ":";
        }
        tsan += "suppressions=" DRAVELIN_TOOL_TSAN_SUPPRESSIONS;
        env_s.push_back(tsan);
    }
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        // Whole names are compared, up to the equals sign, so PATH=/x in env drops the inherited
        // PATH but not a variable whose name merely starts with PATH.
        const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& o) {
            return o.substr(0, o.find('=')) == key;
        });
        // An inherited TSAN_OPTIONS is left out even when env doesn't name it, because its value
        // is already merged into the entry above; a second entry would make the result ambiguous.
        if (!replaced && key != "TSAN_OPTIONS") env_s.push_back(entry);
    }
    env_s.insert(env_s.end(), env.begin(), env.end());
    return env_s;
}

// The pointers lead into the caller's strings, so the vector must outlive them and must not be
// changed while they are in use.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

ToolProcess::ToolProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                         const std::vector<std::string>& command, Err err_to) {
    std::string tmpl = (fs::temp_directory_path() / "dravelin-run-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    io_ = tmpl;
    const std::string out_path = (io_ / "stdout").string();
    const std::string err_path = (io_ / "stderr").string();
    std::vector<std::string> argv_s = command;
    // posix_spawn doesn't search PATH, so the first element has to be a path to the program,
    // whether it is the built tool or a launcher.
    if (argv_s.empty()) argv_s.push_back(DRAVELIN_TOOL);
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv = CStrings(argv_s);
    std::vector<std::string> env_s = ToolEnvironment(env);
    std::vector<char*> envp = CStrings(env_s);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Both ends stay -1 when stderr goes to a file, which is how the later steps and Wait know
    // there is no pipe.
    int held[2] = {-1, -1};
    if (err_to == Err::kHeld) {
        // Close-on-exec keeps the child from inheriting the pipe's own descriptors; the copy that
        // dup2 makes as its stderr stays open.
        if (pipe2(held, O_CLOEXEC) != 0) {
            std::error_code ec;
            fs::remove_all(io_, ec);
            throw std::runtime_error("cannot make a pipe");
        }
        fcntl(held[0], F_SETPIPE_SZ, getpagesize());
        // Only the reading end is made non-blocking. The tool's writes still block when the pipe
        // is full, which is what holds it.
        fcntl(held[0], F_SETFL, O_NONBLOCK);
        posix_spawn_file_actions_adddup2(&actions, held[1], STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    pid_t pid = -1;
    // The error comes back as the return value, not in errno, so it is kept for the message below.
    const int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its writing end, or the pipe would never reach its end and Wait
    // would block for good after the tool exits.
    if (held[1] >= 0) close(held[1]);
    held_err_ = held[0];
    if (err != 0) {
        if (held_err_ >= 0) close(held_err_);
        held_err_ = -1;
        // The destructor doesn't run when a constructor throws, so the folder is removed here by
        // hand.
        std::error_code ec;
        fs::remove_all(io_, ec);
        throw std::runtime_error(std::string("cannot run the tool: ") + std::strerror(err));
    }
    pid_ = pid;
}

ToolProcess::~ToolProcess() {
    // Wait sets pid_ to -1, so a process already waited for isn't waited for again.
    if (pid_ > 0) Wait();
    if (held_err_ >= 0) close(held_err_);
    std::error_code ec;
    fs::remove_all(io_, ec);
}

void ToolProcess::Signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
}

// Adds what the pipe holds now to err_ and returns the whole text so far. It stops at the end of
// the pipe, or when an empty pipe makes the non-blocking read fail, and it retries after an
// interrupted read. With stderr in a file, the loop doesn't run.
const std::string& ToolProcess::ReadErr() {
    char buffer[4096];
    while (held_err_ >= 0) {
        const ssize_t n = read(held_err_, buffer, sizeof buffer);
        if (n > 0) {
            err_.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    return err_;
}

RunResult ToolProcess::Wait() {
    const bool held = held_err_ >= 0;
    if (held) {
        // To its end first: a tool still writing waits for room in the pipe.
        fcntl(held_err_, F_SETFL, 0);
        ReadErr();
        close(held_err_);
        held_err_ = -1;
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    // Once reaped, the pid may be given to another process; -1 keeps Signal from reaching it.
    pid_ = -1;
    RunResult r;
    // A tool ended by SIGTERM, signal 15, reports 143, as a shell would.
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = Slurp(io_ / "stdout");
    r.err = WithoutSymbolizerNoise(held ? err_ : Slurp(io_ / "stderr"));
    return r;
}

RunResult RunTool(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const std::vector<std::string>& command) {
    // The temporary lives to the end of the statement, so its folder goes only after Wait has
    // copied the output into the result.
    return ToolProcess(args, env, command).Wait();
}

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "dravelin-test-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    path_ = tmpl;
}

TempDir::~TempDir() {
    // With an error code, a failed removal is passed over instead of throwing out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::vector<std::string> TempDir::Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename());
    // Directory order is unspecified, so sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

RawImage ReadRaw(const std::string& path) {
    OIIO::ImageSpec config;
    // Asks for colour as the file stores it, not multiplied by alpha on reading.
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path, &config);
    if (!in) {
        throw std::runtime_error("cannot open " + path + ": " + OIIO::geterror());
    }
    const OIIO::ImageSpec& header = in->spec();
    RawImage image;
    image.width = header.width;
    image.height = header.height;
    image.channels = header.nchannels;
    image.format = header.format;
    image.values.resize(static_cast<size_t>(header.width) * header.height * header.nchannels);
    // Picks the buffer type that matches the file; whatever isn't 8 or 16 bit unsigned is read as
    // float.
    if (header.format == OIIO::TypeDesc::UINT8) {
        ReadAs<uint8_t>(*in, image);
    } else if (header.format == OIIO::TypeDesc::UINT16) {
        ReadAs<uint16_t>(*in, image);
    } else {
        ReadAs<float>(*in, image);
    }
    return image;
}

void WriteRaw(const std::string& path, const RawImage& image) {
    auto out = OIIO::ImageOutput::create(path);
    OIIO::ImageSpec header(image.width, image.height, image.channels, image.format);
    // Four channels are taken as colour and straight alpha, with alpha at index 3, so the colour
    // is written as given.
    if (image.channels == 4) {
        header.alpha_channel = 3;
        header.attribute("oiio:UnassociatedAlpha", 1);
    }
    if (image.orientation != 1) header.attribute("Orientation", image.orientation);
    bool ok = out && out->open(path, header);
    if (ok) {
        if (image.format == OIIO::TypeDesc::UINT8) {
            ok = WriteAs<uint8_t>(*out, image);
        } else if (image.format == OIIO::TypeDesc::UINT16) {
            ok = WriteAs<uint16_t>(*out, image);
        } else {
            ok = WriteAs<float>(*out, image);
        }
        // The close comes first in the expression so that it happens even after a failed write,
        // and its own failure counts too.
        ok = out->close() && ok;
    }
    if (!ok) {
        throw std::runtime_error("cannot write fixture " + path);
    }
}

}  // namespace dravelin::tool::test
