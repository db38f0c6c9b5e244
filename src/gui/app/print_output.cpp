#include "app/print_output.h"

#include <cerrno>

#include <QBuffer>
#include <QMarginsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

#include "common/files.h"

namespace dravion {

namespace {
bool PaintOn(QPaintDevice& device, const QRect& pixels, const PaintPages& paint, const std::function<bool()>& newPage) {
  QPainter painter;
  if (!painter.begin(&device)) {
    errno = 0;
    return false;
  }
  const bool ok = paint(painter, QRectF(0, 0, pixels.width(), pixels.height()), newPage);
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
    if (!PaintOn(writer, writer.pageLayout().paintRectPixels(writer.resolution()), paint,
                 [&writer] { return writer.newPage(); }))
      return false;
  }
  const QByteArray& data = buffer.data();
  return SaveFileAtomically(path.toStdString(), std::string(data.constData(), static_cast<size_t>(data.size())));
}

bool PrintPages(QPrinter& printer, const PdfInfo& info, const PaintPages& paint) {
  if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
    return WritePdfAtomically(printer.outputFileName(), printer.pageLayout(), info, paint);
  return PaintOn(printer, printer.pageLayout().paintRectPixels(printer.resolution()), paint,
                 [&printer] { return printer.newPage(); });
}

}  // namespace dravion
