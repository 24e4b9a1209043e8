// Printing a picture on one page, and opening a file with the desktop's own viewer.
#pragma once

#include <cstdint>

#include "platform/ui.h"

namespace plat {

// The device-independent print quality codes.
constexpr int32_t kQualityDraft = -1, kQualityLow = -2, kQualityMedium = -3, kQualityHigh = -4;

// What the program needs to know of the chosen printer's page, in the printer's device pixels.
struct PrinterPage {
    bool landscape = false;
    // The print quality the printer is set to: its dots per inch (positive), or a quality code
    // (kQualityDraft .. kQualityHigh) where the user chose one; 0 when it gives none.
    int32_t quality = 0;
    int32_t dpix = 300, dpiy = 300;  // device pixels per inch
    int32_t printwidth = 0, printheight = 0;  // the printable area
    int32_t pagewidth = 0, pageheight = 0;    // the whole sheet
    int32_t offsetx = 0, offsety = 0;         // of the printable area on the sheet
};

struct PrintJob;

// Shows the print dialog over `owner` (no selection, page range, current page or print to file;
// copies and collate offered). Null when the user cancels or no printer can be had.
PrintJob* ChoosePrinter(UiWindow owner, PrinterPage* page);
// A printer that writes a PDF file (for tests), portrait or landscape, set to the print quality
// `quality`: dots per inch, or a quality code (the file keeps its own resolution).
PrintJob* FilePrinter(const char* path, bool landscape, int32_t quality, PrinterPage* page);
// Prints the picture (bottom-up B, G, R rows padded to 4 bytes) stretched onto the rectangle at
// (left, top) of dw x dh device pixels from the printable area's corner, as the document `name`;
// false when it could not be printed. The job ends either way.
bool PrintPicture(PrintJob* job, const char* name, const uint8_t* pixels, int32_t width, int32_t height,
                  int32_t left, int32_t top, int32_t dw, int32_t dh);
// Ends a job without printing.
void CancelPrintJob(PrintJob* job);

// Opens the file with the desktop's default program for its kind, handing it the file's absolute
// URL (a relative path counts from the current folder); false when none could start.
bool OpenWithDesktop(const char* path);

}  // namespace plat
