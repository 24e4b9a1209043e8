// Printing the scene on one page, and the one-page PDF that a logic asks for. Both draw one frame
// off the screen, much larger than the view: the page at 300 dots per inch (2240 x 3200, or
// 3200 x 2240 in landscape) scaled by the printer's resolution, or for the PDF 2240 x 3200 at
// zoom 8 around the world origin.
//
// The PDF (version 1.3), byte for byte, W and H the frame's size, J the JPEG's length, offsets
// counted from the file's first byte:
//
//   "%PDF-1.3\n"
//   object 1  the catalog, pages 2 0 R
//   object 2  the page tree, one kid 3 0 R
//   object 3  the page: MediaBox [ 0 0 W H ] (one point per pixel), resources 4, contents 5
//   object 4  resources: ProcSet [ /PDF /ImageC ], XObject << /Im0 6 0 R >>
//   object 5  the contents "q W 0 0 H 0 0 cm /Im0 Do Q\n" with its /Length
//   object 6  the image: W x H, 8 bits, DeviceRGB, /Length J, /Filter /DCTDecode, the J bytes
//   "xref\n0 7\n0000000000 65535 f \n" and six "%010d 00000 n \n" lines of the objects' offsets
//   "trailer\n<<\n/Size 7\n/Root 1 0 R\n>>\nstartxref\n<offset of xref>\n%%EOF\n"
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/print.h"

// Draws the frame off the screen through the graphics device (see PrintState::offscreenframe).
uint8_t* OffscreenFrame(int32_t width, int32_t height, float zoom, float x, float y);

struct PrintState {
    // Draws one frame off the screen at width x height pixels with the view centred at (x, y) at
    // `zoom`, and gives its pixels (bottom-up B, G, R rows padded to 4 bytes, from
    // plat::AllocateAligned); the view, its size and the device come back as they were. Null when
    // the frame cannot be drawn at that size.
    uint8_t* (*offscreenframe)(int32_t width, int32_t height, float zoom, float x, float y) = OffscreenFrame;
    // The print dialog and the desktop's viewer; tests put a file printer and a recorder here.
    plat::PrintJob* (*chooseprinter)(plat::UiWindow owner, plat::PrinterPage* page) = plat::ChoosePrinter;
    bool (*openfile)(const char* path) = plat::OpenWithDesktop;
};

extern PrintState printing;

constexpr int32_t kPageWidth = 2240, kPageHeight = 3200;  // at 300 dots per inch
constexpr int32_t kPdfNameBytes = 512;                     // 511 characters and the NUL

// The page's arithmetic, worked out before anything is drawn.
struct PrintLayout {
    int32_t e;                // the resolution the frame is drawn at, dots per inch
    int32_t pagew, pageh;     // the page in 300-dpi pixels
    float zoom, x, y;         // the framing
    int32_t framew, frameh;   // the off-screen frame
    int32_t dw, dh;           // the picture on the printer, device pixels
    int32_t left, top;        // its place from the printable area's corner
    int32_t pixelspermetre;   // the frame's resolution as a BMP would record it
};

// The resolution for a printer's print quality: a positive value capped at 300; the codes -1
// draft 75, -2 low 150, -3 medium 300, -4 high 600; anything else (and 0, none given) 300.
int32_t PrintResolution(int32_t quality);
// Mode 1: the fixed framing (zoom 8 around the origin); otherwise the view (size, zoom, centre)
// fitted into the page.
PrintLayout PlanPrint(int32_t mode, const plat::PrinterPage& page, int32_t viewwidth, int32_t viewheight, float zoom,
                      float x, float y);
// The whole PDF file around one JPEG image of width x height.
std::vector<uint8_t> BuildPdf(const uint8_t* jpeg, size_t length, int32_t width, int32_t height);
// The file the PDF is written to. A given name must be a bare file name (no folder, no "." or
// "..", no control characters), gets ".pdf" unless it ends so, and is written in the current
// folder; without one the scene's file with its last three characters replaced by "pdf" (".pdf"
// appended where that would be the scene's own file), else "RevAruz.pdf". False (nothing
// written) for a name refused or a result longer than kPdfNameBytes - 1.
bool PdfFileName(const char* name, const std::string& scenepath, std::string* out);

// Prints the scene through the print dialog; 1 when the picture went to the printer.
int32_t PrintScene(int32_t mode);
// Writes the PDF and opens it with the desktop's viewer; always 0.
int32_t ExportPdf(const char* name);
