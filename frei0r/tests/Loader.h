// A plug-in file loaded the way MLT's frei0r module loads one: the system's
// loader (dlopen, or LoadLibrary on Windows) and the f0r_* entry points alone.
#pragma once

#include <stdexcept>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

extern "C" {
#include <frei0r.h>
}

namespace dravelin::frei0r::test {

// Holds one plug-in file open for the object's lifetime: the constructor opens it, resolves the
// entry points into typed pointers and calls f0r_init. Instances made through construct must be
// destructed before this object goes, as their code is unloaded with it.
class Plugin {
public:
    // NAME without its extension, in the build's plug-in folder.
    explicit Plugin(const std::string& name) {
        const std::string path = std::string(DRAVELIN_FREI0R_DIR) + "/" + name + kSuffix;
#if defined(_WIN32)
        handle_ = LoadLibraryA(path.c_str());
        if (handle_ == nullptr) {
            throw std::runtime_error("LoadLibrary failed for " + path);
        }
#else
        // RTLD_NOW makes unresolved symbols fail here, not at a later call. RTLD_LOCAL keeps the
        // f0r_* names, which are the same in each plug-in, out of the global scope when two are
        // loaded together.
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            throw std::runtime_error(dlerror());
        }
#endif
        Load(init, "f0r_init");
        Load(deinit, "f0r_deinit");
        Load(plugin_info, "f0r_get_plugin_info");
        Load(param_info, "f0r_get_param_info");
        Load(construct, "f0r_construct");
        Load(destruct, "f0r_destruct");
        Load(set_param, "f0r_set_param_value");
        Load(get_param, "f0r_get_param_value");
        Load(update, "f0r_update");
        Load(update2, "f0r_update2");
        init();
    }
    ~Plugin() {
        // Has to come before the unload, while the code it points to is still mapped.
        deinit();
#if defined(_WIN32)
        FreeLibrary(handle_);
#else
        dlclose(handle_);
#endif
    }
    // A copy would call deinit and release the same handle a second time.
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    void Set(f0r_instance_t inst, int index, double value) const { set_param(inst, &value, index); }
    double Get(f0r_instance_t inst, int index) const {
        // Stays -1 when the plug-in writes nothing, which is how the tests recognise an ignored
        // index.
        double value = -1;
        get_param(inst, &value, index);
        return value;
    }

    // decltype takes each signature from frei0r.h without evaluating the name, so the test program
    // need not link against any f0r_* symbol.
    decltype(&f0r_init) init;
    decltype(&f0r_deinit) deinit;
    decltype(&f0r_get_plugin_info) plugin_info;
    decltype(&f0r_get_param_info) param_info;
    decltype(&f0r_construct) construct;
    decltype(&f0r_destruct) destruct;
    decltype(&f0r_set_param_value) set_param;
    decltype(&f0r_get_param_value) get_param;
    decltype(&f0r_update) update;
    decltype(&f0r_update2) update2;

private:
#if defined(_WIN32)
    static constexpr const char* kSuffix = ".dll";
    template <typename F>
    void Load(F& f, const char* name) {
        f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(handle_, name)));
        if (f == nullptr) {
            throw std::runtime_error(std::string("missing ") + name);
        }
    }
    HMODULE handle_;
#else
    static constexpr const char* kSuffix = ".so";
    template <typename F>
    void Load(F& f, const char* name) {
        f = reinterpret_cast<F>(dlsym(handle_, name));
        // Stops a missing entry point at load, before anything can call through a null pointer.
        if (f == nullptr) {
            throw std::runtime_error(std::string("missing ") + name);
        }
    }
    void* handle_;
#endif
};

}  // namespace dravelin::frei0r::test
