// Readable renderings of the video buffer for tests, batch runs and the
// {Screen} key-script command.
#pragma once

#include <string>

#include "platform/video.h"

namespace cashbook::platform {

// 25 lines of UTF-8 text, each with its 80 characters and a line break.
std::string RenderScreenText(const VideoMemory& video);

// 25 lines of 80 characters: the attribute of each cell as two hex digits
// would be too wide, so each cell shows its attribute's background digit
// and foreground digit in two grids side by side: "bg|fg".
std::string RenderScreenAttributes(const VideoMemory& video);

// One row (1-25) as UTF-8 text, trailing blanks kept.
std::string ScreenRowText(const VideoMemory& video, int row);

}  // namespace cashbook::platform
