/*
 * Sends a layout's page painting to a PDF file, a printer or Qt's print preview. PaintOn is the
 * only place here that opens a painter on a device. WritePdfAtomically paints into a memory buffer
 * and hands the bytes to SaveFileAtomically; PrintPages chooses between that path and painting on
 * the printer; a print started from the preview comes back through PrintPages. A painting failure
 * leaves errno at 0, so a caller can tell it from a file error.
 */
#include "app/print_output.h"

#include <cerrno>

#include <QBuffer>
#include <QGraphicsView>
#include <QLineEdit>
#include <QMarginsF>
#include <QPageSize>
#include <QPainter>
#include <QPaintEngine>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QToolBar>
#include <algorithm>

#include "app/localize_qt.h"
#include "common/files.h"

namespace dravion {

namespace {
bool PaintOn(QPaintDevice& device, const QRect& pixels, const PaintPages& paint, const std::function<bool()>& newPage) {
  QPainter painter;
  if (!painter.begin(&device)) {
    // Cleared so that a caller reading errno after false sees 0, not a value left over from
    // earlier calls.
    errno = 0;
    return false;
  }
  // The painter's origin is the top-left of the printable area, so the page is handed over from
  // 0,0 with only the paint rectangle's size.
  const bool ok = paint(painter, QRectF(0, 0, pixels.width(), pixels.height()), newPage);
  // end() runs even when the paint callback failed, so the device is always closed before
  // returning.
  if (!painter.end() || !ok) {
    errno = 0;
    return false;
  }
  return true;
}
}  // namespace

QPageLayout A4Landscape(double marginMm) {
  return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                     QMarginsF(marginMm, marginMm, marginMm, marginMm), QPageLayout::Millimeter);
}

bool WritePdfAtomically(const QString& path, const QPageLayout& layout, const PdfInfo& info, const PaintPages& paint) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setPageLayout(layout);
    writer.setResolution(info.resolution);
    writer.setTitle(info.title);
    writer.setCreator(info.creator);
    // For example, with A4Landscape(10) at 600 dpi the printable width is 277 mm, about 6543
    // pixels.
    if (!PaintOn(writer, writer.pageLayout().paintRectPixels(writer.resolution()), paint,
                 [&writer] { return writer.newPage(); }))
      return false;
  }
  const QByteArray& data = buffer.data();
  return SaveFileAtomically(path.toStdString(), std::string(data.constData(), static_cast<size_t>(data.size())));
}

bool PrintPages(QPrinter& printer, const PdfInfo& info, const PaintPages& paint) {
  // A printer set to a named PDF file gets the atomic write, which uses the printer's layout but
  // info.resolution. With no file name, the pages are painted on the printer directly.
  if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
    return WritePdfAtomically(printer.outputFileName(), printer.pageLayout(), info, paint);
  return PaintOn(printer, printer.pageLayout().paintRectPixels(printer.resolution()), paint,
                 [&printer] { return printer.newPage(); });
}

void ShowPrintPreview(QPrinter& printer, QWidget* parent, const PdfInfo& info, const PaintPages& paint,
                      const PrintFailed& failed) {
  QPrintPreviewDialog dialog(&printer, parent);
  dialog.setWindowTitle(info.title);
  dialog.setAccessibleName(info.title);
  // The preview's own parts, named as assistive technology reads them: its tool bar, the
  // page number field and the page view.
  for (QToolBar* bar : dialog.findChildren<QToolBar*>()) {
    bar->setWindowTitle(Tr(474));
    bar->setAccessibleName(Tr(474));
  }
  for (QLineEdit* page : dialog.findChildren<QLineEdit*>()) page->setAccessibleName(Tr(40));
  for (QGraphicsView* view : dialog.findChildren<QGraphicsView*>()) {
    view->setAccessibleName(info.title);
    view->viewport()->setAccessibleName(info.title);
  }
  // Large enough to read the page: most of the frame it belongs to.
  if (parent && parent->window()) {
    const QRect frame = parent->window()->frameGeometry();
    // For example, a 1000×800 frame gives 800×720, and a 600×400 frame is raised to the 640×480
    // minimum.
    const QSize size(std::max(640, frame.width() * 4 / 5), std::max(480, frame.height() * 9 / 10));
    dialog.resize(size);
    dialog.move(frame.center() - QPoint(size.width() / 2, size.height() / 2));
  }
  QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&](QPrinter* p) {
    // While the preview draws its pages the printer paints on the preview's own engine;
    // only a real print goes to the printer or file.
    const bool preview = p->paintEngine() && p->paintEngine()->type() == QPaintEngine::Picture;
    if (preview) {
      QPainter painter(p);
      const QRect r = p->pageLayout().paintRectPixels(p->resolution());
      paint(painter, QRectF(0, 0, r.width(), r.height()), [p] { return p->newPage(); });
      return;
    }
    if (!PrintPages(*p, info, paint) && failed) {
      // errno is read at once, before any other call can change it.
      const int error = errno;
      failed(p->outputFileName().isEmpty() ? p->printerName() : p->outputFileName(), error);
    }
  });
  dialog.exec();
}

}  // namespace dravion
