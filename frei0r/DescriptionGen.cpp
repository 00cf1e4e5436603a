// Build tool: fills templates in from the plug-in table of PluginTable.h
// (Describe.h says how).
//   dravelin_description_gen PLUGIN TEMPLATE OUTPUT [TEMPLATE OUTPUT]...
// PLUGIN is a plug-in's file name (dravelin, dravelin_mix). Nothing is written
// unless every template fills in.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "frei0r/Describe.h"

namespace {

using dravelin::frei0r::kPlugins;
using dravelin::frei0r::PluginInfo;

// Binary mode keeps the template's line ends as they are. An empty file is reported as unreadable
// too, because inserting no characters sets the fail bit on text.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in || !text) {
        throw std::runtime_error("cannot read " + path);
    }
    return text.str();
}

void Write(const std::filesystem::path& path, const std::string& text) {
    std::error_code error;
    // The error is ignored on purpose: a bare file name has an empty parent path, and a directory
    // that is really missing shows up when the stream fails to write.
    std::filesystem::create_directories(path.parent_path(), error);
    const std::filesystem::path temporary = path.string() + ".tmp";
    {
        // Writing beside the target and renaming afterwards keeps a half-written file from
        // appearing under the final name. The inner scope closes the stream before the rename,
        // which Windows needs.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            std::filesystem::remove(temporary, error);
            throw std::runtime_error("cannot write " + temporary.string());
        }
    }
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        throw std::runtime_error("cannot write " + path.string());
    }
}

void Run(int argc, char** argv) {
    const PluginInfo* plugin = nullptr;
    for (const PluginInfo& p : kPlugins) {
        if (std::string_view(argv[1]) == p.file) plugin = &p;
    }
    if (plugin == nullptr) {
        throw std::runtime_error(std::string("no plug-in ") + argv[1]);
    }
    std::vector<dravelin::frei0r::Template> templates;
    for (int i = 2; i < argc; i += 2) {
        // The path serves as the template's name, so a message reads as path, line, then problem.
        templates.push_back({argv[i], Read(argv[i])});
    }
    const dravelin::frei0r::ParamList params(dravelin::kSettingRows, plugin->settings);
    const std::vector<std::string> filled =
        dravelin::frei0r::FillTemplates(*plugin, params, templates);
    for (int i = 2; i < argc; i += 2) {
        // Pairs start at argument 2, so i = 2 takes text 0 and i = 4 takes text 1. Should a later
        // write fail, outputs already renamed stay in place.
        Write(argv[i + 1], filled[static_cast<size_t>(i / 2 - 1)]);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The program name, the plug-in and whole pairs make an even count of at least 4. Run relies
    // on this when it reads argv[i + 1].
    if (argc < 4 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: %s PLUGIN TEMPLATE OUTPUT [TEMPLATE OUTPUT]...\n", argv[0]);
        return 2;
    }
    try {
        Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
