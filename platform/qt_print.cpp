// Printing with Qt's print support; opening files with the desktop services.
#include <QDesktopServices>
#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

#include "platform/image.h"
#include "platform/print.h"
#include "platform/qt_bridge.h"

namespace plat {

struct PrintJob {
    std::unique_ptr<QPrinter> printer;
};

namespace {

// The quality chosen among the print system's job options in the dialog (IPP's print-quality,
// or the driver's cupsPrintQuality), as a quality code; 0 when none was chosen. Qt keeps those
// options as name and value pairs under the print engine's key for them.
int32_t ChosenQuality(QPrinter& printer) {
    constexpr auto kJobOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);
    QPrintEngine* engine = printer.printEngine();
    if (!engine) return 0;
    const QStringList options = engine->property(kJobOptions).toStringList();
    for (qsizetype i = 0; i + 1 < options.size(); i += 2) {
        const QString& name = options[i];
        const QString value = options[i + 1].toLower();
        if (name == QLatin1String("print-quality")) {
            if (value == QLatin1String("3")) return kQualityDraft;
            if (value == QLatin1String("4")) return kQualityMedium;
            if (value == QLatin1String("5")) return kQualityHigh;
        } else if (name == QLatin1String("cupsPrintQuality")) {
            if (value == QLatin1String("draft")) return kQualityDraft;
            if (value == QLatin1String("normal")) return kQualityMedium;
            if (value == QLatin1String("high")) return kQualityHigh;
        }
    }
    return 0;
}

void ReadPage(QPrinter& printer, PrinterPage* page, int32_t code) {
    if (!page) return;
    QRect paper = printer.paperRect(QPrinter::DevicePixel).toRect();
    QRect printable = printer.pageRect(QPrinter::DevicePixel).toRect();
    page->landscape = printer.pageLayout().orientation() == QPageLayout::Landscape;
    page->quality = code != 0 ? code : printer.resolution();
    page->dpix = printer.logicalDpiX();
    page->dpiy = printer.logicalDpiY();
    page->printwidth = printable.width();
    page->printheight = printable.height();
    page->pagewidth = paper.width();
    page->pageheight = paper.height();
    page->offsetx = printable.left() - paper.left();
    page->offsety = printable.top() - paper.top();
}

}  // namespace

PrintJob* ChoosePrinter(UiWindow owner, PrinterPage* page) {
    if (!EnsureGuiApplication()) return nullptr;
    auto job = std::make_unique<PrintJob>();
    job->printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrintDialog dialog(job->printer.get(), WidgetOf(owner));
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    dialog.setOption(QAbstractPrintDialog::PrintCollateCopies, true);
    if (RunModal(dialog, QDialog::Rejected) != QDialog::Accepted) return nullptr;
    ReadPage(*job->printer, page, ChosenQuality(*job->printer));
    return job.release();
}

PrintJob* FilePrinter(const char* path, bool landscape, int32_t quality, PrinterPage* page) {
    if (!path || !EnsureGuiApplication()) return nullptr;
    auto job = std::make_unique<PrintJob>();
    job->printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    job->printer->setOutputFormat(QPrinter::PdfFormat);
    job->printer->setOutputFileName(QString::fromLocal8Bit(path));
    job->printer->setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    // A quality code leaves the file at its own resolution, as a printer keeps its dots per inch.
    if (quality > 0) job->printer->setResolution(quality);
    ReadPage(*job->printer, page, quality < 0 ? quality : 0);
    return job.release();
}

bool PrintPicture(PrintJob* job, const char* name, const uint8_t* pixels, int32_t width, int32_t height,
                  int32_t left, int32_t top, int32_t dw, int32_t dh) {
    std::unique_ptr<PrintJob> owned(job);
    if (!job || !pixels || width < 1 || height < 1) return false;
    // The rows run bottom-up: wrap them as an image seen upside down and turn it.
    QImage wrapped(pixels, width, height, static_cast<qsizetype>(BmpStride(width)), QImage::Format_BGR888);
    QImage picture = wrapped.mirrored(false, true);
    if (picture.isNull()) return false;
    job->printer->setDocName(QString::fromLatin1(name ? name : ""));
    QPainter painter;
    if (!painter.begin(job->printer.get())) return false;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRect(left, top, dw, dh), picture);
    return painter.end();
}

void CancelPrintJob(PrintJob* job) { delete job; }

bool OpenWithDesktop(const char* path) {
    if (!path || !EnsureGuiApplication()) return false;
    // The desktop's opener runs in a folder of its own: a path relative to ours would name
    // another file there, or none.
    const QString absolute = QFileInfo(QString::fromLocal8Bit(path)).absoluteFilePath();
    return QDesktopServices::openUrl(QUrl::fromLocalFile(absolute));
}

}  // namespace plat
