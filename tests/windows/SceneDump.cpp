// Renders the scene table with the native library and writes the reference
// file that the Windows tests compare against: scene_dump LIBRARY OUTPUT
#include <cstdio>
#include <exception>

#include "tests/windows/Scenes.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LIBRARY OUTPUT\n", argv[0]);
        return 2;
    }
    try {
        minihost::Host host(argv[1]);
        dravelin::scenes::Outputs outputs;
        for (const dravelin::scenes::Scene& scene : dravelin::scenes::Table()) {
            outputs[scene.name] = dravelin::scenes::Render(host, scene);
        }
        dravelin::scenes::WriteOutputs(argv[2], outputs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
