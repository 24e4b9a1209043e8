// Recognising scene and model text by its magic id line, and loading scene and model files.
#pragma once

#include <cstdint>

// Each test pairs one scene version with one model version. With `scene` nonzero it looks for
// the scene magic, else for the model magic; the text is of that version when the magic begins
// on its first line, before its first CR. A match blanks every comment of the text in place and
// returns 1; otherwise the text is unchanged and the result 0.
int32_t MatchMagicLine14(char* text, int32_t scene);  // scene 1.4, model 1.3
int32_t MatchMagicLine16(char* text, int32_t scene);  // scene 1.6, model 1.3
int32_t MatchMagicLine18(char* text, int32_t scene);  // scene 1.8, model 1.4
int32_t MatchMagicLine19(char* text, int32_t scene);  // scene 1.9, model 1.5
int32_t MatchMagicLine20(char* text, int32_t scene);  // scene 2.0, model 1.7
int32_t MatchMagicLine21(char* text, int32_t scene);  // scene 2.1, model 1.8
int32_t MatchMagicLine22(char* text, int32_t scene);  // scene 2.2, model 1.9
int32_t MatchMagicLine23(char* text, int32_t scene);  // scene 2.3, model 1.9

// Blanks every comment: from each "//" through the first CR at or after it and one LF right after
// that CR (or to the end of the text). A comment after data on a line joins the next line to it.
void BlankComments(char* text);

// 1 for scene text, 2 for model text, 0 for neither, by the magic ids on the text's first line.
int32_t ModelTextKind(const char* text);

// Reads a scene file (model 0: the caller has emptied the scene) or adds a model or scene file
// at (x, y) (model 1), and hands it to the reader; `merge` merges it by id instead, `open` says
// the file is opened as the scene. 1 when the file was read and parsed, else 0 (the caller
// reports it).
int32_t LoadModel(const char* path, int32_t model, float x, float y, int32_t merge, int32_t open);

// Largest file LoadModel reads; the largest scene the program writes is about 230 MB.
constexpr int64_t kMaxModelFileBytes = int64_t{1} << 30;
