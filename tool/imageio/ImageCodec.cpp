// The tool's side of ImageCodec.h: the module, loaded once, on first use.
#include "tool/imageio/ImageCodec.h"

#include <dlfcn.h>

#include <mutex>

#include "tool/base/Failure.h"
#include "tool/base/InstallPaths.h"

namespace dravelin::tool {

namespace {

// The mutex guards both other fields. codec is set only after a complete load, so a failed one
// leaves it null and the next call tries again.
struct Module {
    std::mutex mutex;
    std::string path;  // empty: found as the effect library is
    const ImageCodec* codec = nullptr;
};

Module& TheModule() {
    static Module module;
    return module;
}

}  // namespace

// Has no effect once the module is loaded, because ImageModule returns the cached codec before it
// looks at path.
void UseImageModule(const std::string& path) {
    Module& m = TheModule();
    std::lock_guard lock(m.mutex);
    m.path = path;
}

const ImageCodec& ImageModule() {
    Module& m = TheModule();
    // Held through dlopen, so a caller that arrives during a load waits for it and then finds
    // codec set.
    std::lock_guard lock(m.mutex);
    if (m.codec != nullptr) {
        return *m.codec;
    }
    const std::string path = m.path.empty() ? CompanionPath(kImageModuleFile) : m.path;
    // Never closed: readers it made may outlive any one caller.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        throw Failure("cannot load the image-file module " + path + ": " +
                      (why != nullptr ? why : "unknown error"));
    }
    const auto entry = reinterpret_cast<ImageCodecEntry>(dlsym(handle, kImageCodecSymbol));
    const ImageCodec* codec = entry != nullptr ? entry() : nullptr;
    if (codec == nullptr) {
        throw Failure("cannot load the image-file module " + path + ": it has no " +
                      kImageCodecSymbol);
    }
    m.codec = codec;
    return *codec;
}

// An exception that left the thread's function would end the process, so it is dropped here; a
// later ImageModule call repeats the load and throws to its own caller.
ImageModuleLoading::ImageModuleLoading()
    : thread_([] {
          try {
              ImageModule();
          } catch (...) {
          }
      }) {}

ImageModuleLoading::~ImageModuleLoading() { thread_.join(); }

}  // namespace dravelin::tool
