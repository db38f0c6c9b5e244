/*
 * Builds and paints a one-page A4 landscape printout of a spectrum. The constructor creates hidden
 * named labels that hold the fixed texts. Fill copies the file name, the plot image, the marker
 * texts and values from the first spectrum's record into string tables. PaintPage draws all of
 * this in tenths of a millimetre, scaled onto whatever page rectangle it is given. Printer keeps
 * one lazily created QPrinter, and PrintToPdf, PrintOn and Preview all pass the same Pages
 * callback to the shared print-output helpers. Fill must run before any output call, because
 * painting reads only what Fill stored.
 */
#include "spectrum/spectrum_print_layout.h"

#include <algorithm>
#include <cerrno>

#include <QLabel>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>

#include "app/localize_qt.h"
#include "app/print_output.h"
#include "common/files.h"
#include "common/tables.h"
#include "spectrum/trr_file.h"

namespace dravion {

// The widget stays hidden. Its child labels only carry texts, which ApplyToForm in Fill can
// replace and which PaintPage reads back with text().
TPrintSPForm::TPrintSPForm(QWidget* parent) : QWidget(parent) {
  setObjectName("TPrintSPForm");
  setWindowTitle("PrintSPForm");
  hide();
  title_ = AddLabel("QRLabelTitle", "Обзорная спектрограмма");
  footerLeft_ = AddLabel("QRLabelFooter", "Dravion - программное обеспечение для ПК");
  printDateCaption_ = AddLabel("QRLabelPrintDate", "Дата/Время печати:");
  tableCaptions_[0] = AddLabel("QRLabelFreqRange", "Частотный диапазон:");
  tableCaptions_[1] = AddLabel("QRLabelMeasParams", "Параметры измерения:");
  // Both tables are indexed [table][row] and must keep the row order that Fill uses for values_:
  // centre, span, IF centre and LO, then polarisation, attenuator, points and date.
  static const char* const names[2][4] = {
      {"QRLabelCentre", "QRLabelSpan", "QRLabelIfCentre", "QRLabelLo"},
      {"QRLabelPolarisation", "QRLabelAttenuator", "QRLabelPoints", "QRLabelMeasDate"}};
  static const char* const texts[2][4] = {
      {"Центральная частота, МГц", "Ширина диапазона, МГц", "Центральная частота ПЧ, МГц",
       "Частота сигнала гетеродина, МГц"},
      {"Поляризация сигнала", "Ослабление аттенюатора", "Количество отсчетов", "Дата/время измерения"}};
  for (int t = 0; t < 2; ++t)
    for (int r = 0; r < 4; ++r) rowCaptions_[t][r] = AddLabel(names[t][r], texts[t][r]);
}

TPrintSPForm::~TPrintSPForm() = default;

// The label is a Qt child of this widget, so it is deleted with the form. That is why the
// destructor can stay defaulted.
QLabel* TPrintSPForm::AddLabel(const char* name, const char* text) {
  auto* label = new QLabel(QString::fromUtf8(text), this);
  label->setObjectName(name);
  return label;
}

// ApplyToForm runs first so the labels carry the current language. The values are cleared before
// the empty check, so a set without spectra prints empty cells rather than the previous print's
// values.
void TPrintSPForm::Fill(const SpectrumSet& set, const QString& fileName, const QImage& picture,
                        const QDateTime& printed, const QStringList& markers) {
  ApplyToForm(this);
  subTitle_ = fileName;
  markers_ = markers;
  picture_ = picture;
  printDate_ = QString("%1  %2").arg(Tr(35), printed.toString("dd-MM-yyyy hh:mm"));
  for (auto& table : values_) table.fill(QString());
  if (set.spectra.empty()) return;
  const SpectrumRecord& r = set.spectra[0].record;
  // The RF centre is derived from the IF centre. "%1.3f" gives three decimals, so 11747.5 prints
  // as "11747.500".
  values_[0][0] = QString::asprintf("%1.3f", RfFromIf(r, IfCentre(r)));
  values_[0][1] = QString::asprintf("%i", int(r.spanMHz));
  values_[0][2] = QString::asprintf("%1.3f", IfCentre(r));
  values_[0][3] = QString::asprintf("%i", int(r.loMHz));
  QStringList pol;
  for (const char* p : kPolarisationNames) pol << QString::fromUtf8(p);
  // The built-in polarisation names are passed to ArrayOr as the fallback list for "POLValues",
  // and the result is indexed by the record's polarisation code.
  pol = ArrayOr("POLValues", pol);
  const QStringList att = ArrayOr("ATTValues", {QString::fromUtf8("Авто"), QString::fromUtf8("0 дБ"),
                                                QString::fromUtf8("20 дБ"), QString::fromUtf8("40 дБ")});
  // QStringList::value returns an empty string for an index outside the list, so an unknown code
  // prints as an empty cell.
  values_[1][0] = pol.value(r.Polarisation());
  values_[1][1] = att.value(r.Attenuator());
  values_[1][2] = QString::asprintf("%i", int(r.pointCount));
  // The date prints zero-padded as day-month-year/hour:minute, for example "05-03-2024/09:07".
  values_[1][3] = QString::asprintf("%02i-%02i-%04i/%02i:%02i", r.Day(), r.Month(), r.Year(), r.Hour(), r.Minute());
}

// With full-page mode off, the page rectangle handed to PaintPage is the printable area inside the
// 10 mm margins.
void TPrintSPForm::SetUpPrinter(QPrinter& printer) {
  printer.setPageLayout(A4Landscape(kMarginMm));
  printer.setFullPage(false);
}

void TPrintSPForm::PaintPage(QPainter& painter, const QRectF& pageRect) {
  // Work in tenths of a millimetre across the printable area (277 x 190 mm).
  const double widthMm = kPageWidthMm - 2 * kMarginMm;
  const double heightMm = kPageHeightMm - 2 * kMarginMm;
  painter.save();
  painter.translate(pageRect.topLeft());
  // The smaller of the two ratios keeps the 2770 by 1900 unit area whole and undistorted. A 5540
  // by 3800 device rectangle gives a scale of 2.
  const double scale = std::min(pageRect.width() / (widthMm * 10), pageRect.height() / (heightMm * 10));
  painter.scale(scale, scale);
  // W is 2770 units. Every horizontal position below is measured from it.
  const int W = static_cast<int>(widthMm * 10);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.setPen(QPen(Qt::black, 3));

  // The pixel size is given in layout units, so it scales with the painter. A size of 62 comes out
  // about 6.2 mm tall.
  auto font = [](const char* family, int tenthsMm, bool bold, bool italic) {
    QFont f(family);
    f.setPixelSize(tenthsMm);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
  };
  // Title band.
  painter.setFont(font("Liberation Serif", 62, true, false));
  painter.drawText(QRect(0, 0, W, 80), Qt::AlignHCenter | Qt::AlignVCenter, title_->text());
  painter.setFont(font("Liberation Serif", 40, false, true));
  painter.drawText(QRect(0, 80, W, 55), Qt::AlignHCenter | Qt::AlignVCenter, subTitle_);

  // The plot: 1041 x 489 layout pixels (96 per inch), centred.
  const int picW = static_cast<int>(kPictureWidth * 254.0 / 96.0);
  // 254/96 turns 96-per-inch pixels into tenths of a millimetre. 489 gives 1293 (truncated), and
  // 1041 gives 2754.
  const int picH = static_cast<int>(kPictureHeight * 254.0 / 96.0);
  // With W = 2770 and picW = 2754 the picture starts at x = 8. Its top at 145 lies just below the
  // sub-title band, which ends at 135.
  const QRect picRect((W - picW) / 2, 145, picW, picH);
  // A null picture leaves only the frame drawn.
  if (!picture_.isNull()) painter.drawImage(picRect, picture_);
  painter.setPen(QPen(Qt::black, 4));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(picRect);

  // Two tables side by side under the picture.
  const int tableTop = picRect.bottom() + 55;
  // QRect::bottom() is top + height - 1, so tableTop = 145 + 1292 + 55 = 1492. One caption row
  // plus four value rows then end at 1752.
  const int rowH = 52;
  const int gap = 80;
  // tableW = (2770 - 80) / 2 = 1345 and captionW = 833. The second table therefore starts at x =
  // 1425.
  const int tableW = (W - gap) / 2;
  const int captionW = tableW * 62 / 100;
  for (int t = 0; t < 2; ++t) {
    const int x = t * (tableW + gap);
    painter.setFont(font("Liberation Sans", 38, true, false));
    painter.drawText(QRect(x, tableTop, tableW, rowH), Qt::AlignLeft | Qt::AlignVCenter, tableCaptions_[t]->text());
    const int top = tableTop + rowH;
    painter.setPen(QPen(Qt::black, 3));
    painter.drawRect(QRect(x, top, tableW, rowH * 4));
    painter.drawLine(x + captionW, top, x + captionW, top + rowH * 4);
    for (int r = 0; r < 4; ++r) {
      const int y = top + r * rowH;
      // The first row needs no separator because its top edge is part of the frame.
      if (r > 0) painter.drawLine(x, y, x + tableW, y);
      painter.setFont(font("Liberation Sans", 34, false, false));
      painter.drawText(QRect(x + 25, y, captionW - 40, rowH), Qt::AlignLeft | Qt::AlignVCenter,
                       rowCaptions_[t][r]->text());
      painter.setFont(font("Liberation Sans", 34, true, false));
      painter.drawText(QRect(x + captionW + 25, y, tableW - captionW - 40, rowH), Qt::AlignLeft | Qt::AlignVCenter,
                       values_[t][r]);
    }
  }

  // The markers' read-outs under the tables, five to a line.
  if (!markers_.isEmpty()) {
    // markersTop is 1762. With 36-unit lines, two lines fit above the footer rule at 1840.
    const int markersTop = tableTop + rowH * 5 + 10;
    const int columnW = W / 5;
    painter.setPen(QPen(Qt::black, 3));
    painter.setFont(font("Liberation Sans", 30, false, false));
    // Column is i % 5 and line is i / 5, so marker 7 goes to column 2 of the second line. Each
    // column is 554 units wide.
    for (int i = 0; i < markers_.size(); ++i)
      painter.drawText(QRect((i % 5) * columnW, markersTop + (i / 5) * 36, columnW, 36),
                       Qt::AlignLeft | Qt::AlignVCenter, markers_[i]);
  }

  // Footer: a rule and the two texts at the foot of the page.
  const int footerY = static_cast<int>(heightMm * 10) - 60;
  painter.setPen(QPen(Qt::black, 4));
  painter.drawLine(0, footerY, W, footerY);
  painter.setFont(font("Liberation Sans", 30, false, true));
  painter.drawText(QRect(0, footerY + 8, W / 2, 50), Qt::AlignLeft | Qt::AlignVCenter, footerLeft_->text());
  painter.drawText(QRect(W / 2, footerY + 8, W / 2, 50), Qt::AlignRight | Qt::AlignVCenter, printDate_);
  // Restoring undoes the translate, scale, pens and fonts, so the caller's painter is left as it
  // was handed in.
  painter.restore();
}

// The printer is created and set up only on the first call. Later calls return the same object
// without touching it again.
QPrinter& TPrintSPForm::Printer() {
  if (!printer_) {
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    SetUpPrinter(*printer_);
  }
  return *printer_;
}

PaintPages TPrintSPForm::Pages() {
  // The third argument is ignored. Exactly one page is painted, and true is always returned.
  return [this](QPainter& painter, const QRectF& page, const std::function<bool()>&) {
    PaintPage(painter, page);
    return true;
  };
}

bool TPrintSPForm::PrintToPdf(const QString& path) {
  // The PDF takes its page layout directly from A4Landscape, not from the kept printer's settings.
  return WritePdfAtomically(path, A4Landscape(kMarginMm), {title_->text(), footerLeft_->text(), 1200}, Pages());
}

bool TPrintSPForm::PrintOn(QPrinter& printer) {
  return PrintPages(printer, {title_->text(), footerLeft_->text(), 1200}, Pages());
}

void TPrintSPForm::Preview(QWidget* parent, const PrintFailed& failed) {
  ShowPrintPreview(Printer(), parent, {title_->text(), footerLeft_->text(), 1200}, Pages(), failed);
}

// The form is constructed on the first call as a function-local static. It has no parent and is
// never deleted, so it lives until the process ends.
TPrintSPForm& PrintSPForm() {
  static TPrintSPForm* form = new TPrintSPForm(nullptr);
  return *form;
}

}  // namespace dravion
