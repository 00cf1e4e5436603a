// Build tool, run on the build machine: writes the property list's bytes to
// the file named by its one argument, for the resource compiler to embed.
#include <cstdio>
#include <fstream>
#include <string>

#include "registration/Pipl.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(dravelin::pipl::kResource.data()),
                  static_cast<std::streamsize>(dravelin::pipl::kResource.size()));
        if (!out.flush()) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], temporary.c_str());
            std::remove(temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "%s: cannot rename %s to %s\n", argv[0], temporary.c_str(),
                     path.c_str());
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
