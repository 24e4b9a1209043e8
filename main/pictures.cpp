/*
 * Looks up built-in pictures by name, copies each into the window layer's picture type and keeps
 * the numbers that registration returns in `app`.
 */
#include "main/pictures.h"

#include <cstring>

#include "model/app.h"
#include "platform/ui.h"

const ProgramPicture* FindProgramPicture(const char* name) {
    // The match is exact, case included, and the first of two equal names wins; `name` must not be
    // null.
    for (int32_t i = 0; i < kProgramPictureCount; ++i)
        if (std::strcmp(kProgramPictures[i].name, name) == 0) return &kProgramPictures[i];
    return nullptr;
}

namespace {

plat::UiPicture PictureOf(const char* name) {
    plat::UiPicture p;
    const ProgramPicture* src = FindProgramPicture(name);
    // An unknown name yields a default-constructed picture, which MakeProgramPictures still
    // registers.
    if (!src) return p;
    p.width = src->width;
    p.height = src->height;
    p.hotx = src->hotx;
    p.hoty = src->hoty;
    // The cast makes the product a size_t rather than an int32_t; a 32 x 32 picture copies 1024
    // pixels.
    p.pixels.assign(src->pixels, src->pixels + static_cast<size_t>(src->width) * src->height);
    return p;
}

}  // namespace

void MakeProgramPictures() {
    app.appicon = plat::RegisterIcon(PictureOf("appicon"));
    app.icon_recording = plat::RegisterIcon(PictureOf("recording"));
    app.icon_converting = plat::RegisterIcon(PictureOf("converting"));
    app.icon_off = plat::RegisterIcon(PictureOf("off"));
    app.quonpicture = plat::RegisterIcon(PictureOf("zori"));
    // Reuses the number registered just above, so it must come after it.
    plat::uiw.splashpicture = app.quonpicture;
    app.cursor_arrow = plat::RegisterCursor(PictureOf("arrow"));
    app.cursor_pen = plat::RegisterCursor(PictureOf("pen"));
    app.cursor_hand = plat::RegisterCursor(PictureOf("hand"));
    app.cursor_uparrow = plat::RegisterCursor(PictureOf("uparrow"));
    // The busy cursor shows its first turn: the GUI thread is held while it shows, so nothing
    // could turn it.
    app.cursor_banana = plat::RegisterCursor(PictureOf("banana0"));
}
