// TPrintSPForm: the print layout of a spectrum, an A4 landscape page (margins 10 mm):
// title and sub-title, the plot picture in print colours, a rule with the footer texts,
// and the two tables "Частотный диапазон:" and "Параметры измерения:". The layout's
// texts are named labels, so the language file translates them like any window's.
#pragma once
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "app/print_output.h"

class QLabel;
class QPageLayout;
class QPainter;
class QPrinter;

namespace dravion {

struct SpectrumSet;

class TPrintSPForm : public QWidget {
  Q_OBJECT
 public:
  // Layout geometry, millimetres, and the picture in layout pixels.
  static constexpr double kPageWidthMm = 297.0;
  static constexpr double kPageHeightMm = 210.0;
  static constexpr double kMarginMm = 10.0;
  static constexpr int kPictureWidth = 1041;
  static constexpr int kPictureHeight = 489;

  explicit TPrintSPForm(QWidget* parent = nullptr);
  ~TPrintSPForm() override;

  // Fills the values from spectrum 0 of the set; `picture` is the plot in print colours,
  // `markers` the plot's marker read-outs, printed as text lines under the tables.
  void Fill(const SpectrumSet& set, const QString& fileName, const QImage& picture, const QDateTime& printed,
            const QStringList& markers = {});

  // Paints the page; the painter's device is the printer (or any paint device of that
  // page's proportions).
  void PaintPage(QPainter& painter, const QRectF& pageRect);
  // Sets up a printer for the layout (A4 landscape, 10 mm margins).
  static void SetUpPrinter(QPrinter& printer);
  // The printer every print goes to: set up for the layout once, then kept with what the
  // user chose in "Параметры печати" (printer, paper, copies) for the next print.
  QPrinter& Printer();
  // The page as a PDF file (A4 landscape), written beside `path` and renamed over it: the
  // old file stays whole on failure, and errno holds the reason.
  bool PrintToPdf(const QString& path);
  // Prints the page on `printer`. A printer that writes a PDF file gets it through
  // PrintToPdf (so a failed print keeps the old file); false when the page could not be
  // printed, with errno holding the reason (0 when the system gave none).
  bool PrintOn(QPrinter& printer);
  using PrintFailed = dravion::PrintFailed;
  // The modal preview of the kept printer, from which the page can be printed.
  void Preview(QWidget* parent, const PrintFailed& failed = {});

  // The values shown (tests).
  QString Value(int table, int row) const { return values_[static_cast<size_t>(table)][static_cast<size_t>(row)]; }
  QString SubTitle() const { return subTitle_; }
  QStringList Markers() const { return markers_; }
  QString PrintDate() const { return printDate_; }

 private:
  QLabel* AddLabel(const char* name, const char* text);
  std::function<bool(QPainter&, const QRectF&, const std::function<bool()>&)> Pages();

  QLabel* title_;
  QLabel* footerLeft_;
  QLabel* printDateCaption_;
  std::array<QLabel*, 2> tableCaptions_{};
  std::array<std::array<QLabel*, 4>, 2> rowCaptions_{};
  std::array<std::array<QString, 4>, 2> values_{};
  QString subTitle_;
  QStringList markers_;
  QString printDate_;
  QImage picture_;
  std::unique_ptr<QPrinter> printer_;
};

// The program's spectrum print layout (created at start-up).
TPrintSPForm& PrintSPForm();

}  // namespace dravion
