// Where the program's print layouts go: the page set up for A4 landscape, a printer, or a
// PDF file that is replaced only by a complete document. A layout hands over how it paints
// its pages; the page rectangle is in the device's pixels.
#pragma once
#include <QPageLayout>
#include <QRectF>
#include <QString>
#include <functional>

class QPainter;
class QPrinter;
class QWidget;

namespace dravion {

// Paints every page; `newPage` starts the next one and answers whether it could.
using PaintPages = std::function<bool(QPainter& painter, const QRectF& page, const std::function<bool()>& newPage)>;

// A4 landscape with the same margin on every side, in millimetres.
QPageLayout A4Landscape(double marginMm);

struct PdfInfo {
  QString title;
  QString creator;
  int resolution = 600;  // dots per inch of the PDF's drawing
};

// Draws the pages into memory and writes them over `path` in one step. On failure the old
// file is untouched and errno holds the reason (0 when drawing failed).
bool WritePdfAtomically(const QString& path, const QPageLayout& layout, const PdfInfo& info, const PaintPages& paint);

// Prints on `printer`; a printer set to a PDF file writes it through WritePdfAtomically.
bool PrintPages(QPrinter& printer, const PdfInfo& info, const PaintPages& paint);

// Called when a print from the preview fails: the file or printer name, and errno.
using PrintFailed = std::function<void(const QString& target, int error)>;

// The modal preview of `printer`, titled `info.title` and sized to most of the parent's
// frame; the pages it shows are painted directly, a print from it goes through
// PrintPages.
void ShowPrintPreview(QPrinter& printer, QWidget* parent, const PdfInfo& info, const PaintPages& paint,
                      const PrintFailed& failed);

}  // namespace dravion
