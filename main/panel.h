// The side panel and the status bar's hover text: what is selected and what is under the mouse.
//
// `UpdateSelectionDisplay` runs once per drawn frame (and on the view's repaint, the option
// column's toggle and before an off-screen frame). It keeps the panel's own model of its controls
// (ids 160 .. 186: text, shown, sunken) and mirrors every change into the main window's controls
// when they exist, so the panel works and is tested without windows. A field's text is rewritten
// only when its value moves by more than what its format shows. GUI thread only.
#pragma once

#include <cfloat>
#include <cstdint>
#include <string>

#include "model/store.h"

constexpr int32_t kPanelFirstId = 160;  // ID_P_TITLE
constexpr int32_t kPanelLastId = 186;   // ID_P_TYPECOMBO
constexpr int32_t kPanelCachedFields = 10;
constexpr int32_t kHoverSlots = 15;     // the twelve kinds, then connectors l1, l2, l3
constexpr float kNotWritten = FLT_MAX;  // a cache slot that forces the next write
constexpr float kDiffers = -FLT_MAX;    // the selected items disagree: the field shows "label:*"
// Vert texts (1 KB each) the common-text check compares per pass: 8 MB, a round of the largest
// selection in eight passes.
constexpr int32_t kTextChecksPerPass = 8192;

// One control of the panel as the panel last set it.
struct PanelControl {
    std::string text;
    bool shown = false;
    bool sunken = false;  // editable look: only such a field opens an editor on a click
    int32_t writes = 0;   // texts written (the change detection is measured by it)
};

struct PanelState {
    int32_t panelmode = -1;       // -1 obj or group (or forced relayout), 0 none, 1 one item, 2 several
    int32_t panelkind = KIND_COUNT;  // kind of the one-item layout shown; KIND_COUNT none
    int32_t panelitem = -1, panelobj = -1, panelgroup = -1;
    float fieldcache[kPanelCachedFields] = {};  // fields 1..10; slot 3 also holds the logic type
    bool heatdiffers = false;     // field 9 shows the mean of differing heats
    int32_t panelcounts[kSelectableKinds] = {};
    uint32_t swatchcolour = 0;    // obj colour as 0x00BBGGRR, offered by the colour chooser
    uint32_t swatchshowncolour = 0xFFFFFFFFu;  // the ARGB colour the swatch was painted with
    uint32_t swatchbrush = 0;     // the swatch's background (a plat::UiBrush); 0 none yet
    int32_t hovershown[kHoverSlots] = {};
    int32_t hoverindex = -1;      // item whose hover text was written last; -1 nothing hovered
    bool optionshidden = false;   // the last pass found the option column hidden
    // Whether the selected verts share one text (field 11 of several items), checked a share of
    // the selection per pass: a difference found stands while it lasts; "the same" needs a whole
    // round of the selection without one.
    bool textsdiffer = false;
    bool textchecked = false;     // a whole round was compared since the last layout
    int32_t textdifferat = -1;    // selection entry last found differing from the first, -1 none
    int32_t textscan = 1;         // next entry to compare
    int32_t textclean = 0;        // entries found equal since the last difference
    PanelControl controls[kPanelLastId - kPanelFirstId + 1];
    std::string hovertext;        // what SBP_HOVER shows
    int32_t hoverwrites = 0;
};

extern PanelState panel;

// The model of control id (160 .. 186).
PanelControl& PanelControlOf(int32_t id);
// Sets a control's text in the model and in the main window's control (counted in `writes`).
void SetPanelText(int32_t id, const std::string& text);
// A control's text: the window's when it exists (what the user typed), else the model's.
std::string PanelText(int32_t id);
// Shows or hides a control in the model and the window.
void ShowPanelControl(int32_t id, bool shown);

// Field id 161 .. 181, 185 or 183; mode 1 editable, 0 plain, anything else hidden. Closes an
// open panel editor.
void ShowPanelField(int32_t id, int32_t mode);

// The selection panel, the overlays and the hover text, once.
void UpdateSelectionDisplay();
// Forgets what the panel shows, so the next pass lays it out and writes every field afresh.
void ResetPanelCaches();

// The vert text as the panel shows it: up to its last non-zero byte, with bytes below 0x20, '%',
// 0x7F and 0xFF as '%' and two upper-case hex digits.
std::string EscapeVertText(const VertText& text);
