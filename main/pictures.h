// The program's own icons, cursors and start-up picture, drawn at build time by
// resources/gen_pictures.cpp.
#pragma once

#include <cstdint>

struct ProgramPicture {
    const char* name;  // "appicon", "recording", "converting", "off", "arrow", "pen", "hand",
                       // "uparrow", "banana0".."banana3" (the busy cursor's turns), "zori"
    int32_t width, height;
    int32_t hotx, hoty;      // cursors: the pixel that points
    const uint32_t* pixels;  // 0xAARRGGBB, rows from the top
};

extern const ProgramPicture kProgramPictures[];
extern const int32_t kProgramPictureCount;

// The picture of that name; null when there is none.
const ProgramPicture* FindProgramPicture(const char* name);
// Registers the icons and cursors with the window layer and keeps their numbers in `app`.
void MakeProgramPictures();
