// A GIF whose frames hold clear pixels. GIF has no alpha, only a colour that
// shows what lies beneath, and what lies beneath is the previous frame
// unless that frame's disposal clears it. ffmpeg clears after a frame only
// when that frame itself is transparent somewhere, so the first hole shows
// the opaque first frame through it.
#pragma once

#include <string>

namespace dravelin::tool {

// Sets every frame of the GIF at path to clear to the background after it is
// shown. Frames must each be whole pictures (no frame differencing); fails
// with one line if the file is not a GIF it can walk.
void ClearAfterEveryGifFrame(const std::string& path);

}  // namespace dravelin::tool
