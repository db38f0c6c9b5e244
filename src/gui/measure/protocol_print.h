// TPrintPMForm: the print layout of measurement protocols and DVB channel tables, an A4
// landscape page (margins 10 mm) with a header (title, file line, the framed row of
// column captions), one line per table row, and a footer (a rule, the program line, the
// print date and the page number). Rows that do not fit go on to further pages; an empty
// table still prints its page. Every row is handed over as a list of cells, so no text
// inside a cell can move the cells after it.
#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/print_output.h"
#include <vector>

class QFont;
class QLabel;
class QPageLayout;
class QPainter;
class QPrinter;

namespace dravion {

class TPMForm;
class TDVBInfo;

// What one print shows.
struct PrintTable {
  QString title;                   // "Протокол измерений" / "Таблица каналов"
  QString file;                    // the document's path (after "Файл протокола:")
  QStringList captions;            // the columns after "№"
  std::vector<bool> leftAligned;   // per column after "№"; the others are centred
  int smallColumn = -1;            // a column printed at two thirds of the font (the comment)
  bool restColumn = false;         // the last column has no on-screen width and takes the rest
  std::vector<int> screenWidths;   // on-screen widths: "№" first, then the columns that have one
  std::vector<QStringList> rows;   // per row: the "№" cell, then one cell per column
};

// A printed cell's lines at the given width: broken between words, and inside a word only
// when the word is wider than the cell.
QStringList PrintCellLines(const QFont& font, double width, const QString& text);

class TPrintPMForm : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kPageWidthMm = 297.0;
  static constexpr double kPageHeightMm = 210.0;
  static constexpr double kMarginMm = 10.0;

  explicit TPrintPMForm(QWidget* parent = nullptr);
  ~TPrintPMForm() override;

  // The protocol of a report table: with more than one row selected only those rows,
  // otherwise all rows; the records' comments in the last column.
  void FillProtocol(const TPMForm& form, const QDateTime& printed);
  // A channel table: all its rows, its columns after "№".
  void FillChannelTable(const TDVBInfo& window, const QDateTime& printed);
  void Fill(const PrintTable& table, const QDateTime& printed);
  const PrintTable& Table() const { return table_; }
  QString PrintDate() const { return printDate_; }
  QString FileLine() const;

  // Pages the filled table takes on a printable area of that size (at least one).
  int PageCount(const QRectF& pageRect) const;
  // Paints page `page` (from 0).
  void PaintPage(QPainter& painter, const QRectF& pageRect, int page) const;
  // A4 landscape, 10 mm margins.
  static void SetUpPrinter(QPrinter& printer);
  // The printer every print goes to, kept with what "Параметры печати" chose.
  QPrinter& Printer();
  // All pages as a PDF file, written beside `path` and renamed over it: the old file stays
  // whole on failure, and errno holds the reason.
  bool PrintToPdf(const QString& path);
  // Prints on `printer` (a PDF printer with a file name goes through PrintToPdf).
  bool PrintOn(QPrinter& printer);
  using PrintFailed = dravion::PrintFailed;
  // The modal preview of the kept printer, from which the pages can be printed.
  void Preview(QWidget* parent, const PrintFailed& failed = {});

 private:
  QLabel* AddLabel(const char* name, const QString& text);
  std::function<bool(QPainter&, const QRectF&, const std::function<bool()>&)> Pages() const;
  bool PaintAll(QPainter& painter, const QRectF& pageRect, const std::function<bool()>& newPage) const;
  struct Geometry;
  Geometry Measure(const QRectF& pageRect) const;

  QLabel* number_;
  QLabel* fileCaption_;
  QLabel* program_;
  QLabel* printDateCaption_;
  QLabel* page_;
  PrintTable table_;
  QString printDate_;
  std::unique_ptr<QPrinter> printer_;
};

// The program's protocol print layout (created at start-up).
TPrintPMForm& PrintPMForm();

}  // namespace dravion
