/*
 * Lays out and paints a table on A4 landscape pages, working in fixed units of a tenth of a
 * millimetre. FillProtocol and FillChannelTable turn a window's table into a PrintTable and hand
 * it to Fill, which also resets the label texts and the print date. Measure derives a Geometry
 * from the stored table: column positions from the on-screen widths, widened so that no word
 * breaks, then wrapped row heights and the first row of each page. PageCount and PaintPage each
 * call Measure again, so Fill must come before any of them. PaintAll, and through Pages every PDF,
 * printer and preview output, paints page after page.
 */
#include "measure/protocol_print.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <QFontMetricsF>
#include <QHeaderView>
#include <QLabel>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QTableWidget>
#include <QTextLayout>
#include <QTextOption>

#include "app/localize_qt.h"
#include "app/print_output.h"
#include "common/files.h"
#include "measure/channel_window.h"
#include "measure/report_cells.h"
#include "measure/report_window.h"

namespace dravion {

namespace {

// The page is laid out in tenths of a millimetre over the printable area.
constexpr int kWidth = static_cast<int>((TPrintPMForm::kPageWidthMm - 2 * TPrintPMForm::kMarginMm) * 10);
// With a 297 × 210 mm page and 10 mm margins the band is 2770 × 1900 units; PaintPage scales these
// units onto whatever page rectangle it gets.
constexpr int kHeight = static_cast<int>((TPrintPMForm::kPageHeightMm - 2 * TPrintPMForm::kMarginMm) * 10);
// 10 pt and 8 pt in tenths of a millimetre.
constexpr int k10pt = 35;
constexpr int k8pt = 28;
// Blank space on each side of a cell's text, in layout units; the footer takes the bottom 110
// units, so it starts at 1790.
constexpr int kCellPad = 8;
constexpr int kFooterHeight = 110;

QFont MakeFont(const char* family, int size, bool bold, bool italic) {
  QFont f(family);
  // Sizes are pixel sizes in layout units, clamped to at least 1 so that a derived size never
  // reaches zero.
  f.setPixelSize(std::max(1, size));
  f.setBold(bold);
  f.setItalic(italic);
  return f;
}
// Times New Roman and Arial, or their metric twins.
QFont Serif(int size, bool bold, bool italic) { return MakeFont("Liberation Serif", size, bold, italic); }
QFont Sans(int size, bool bold = false) { return MakeFont("Liberation Sans", size, bold, false); }

// Captions and cells break between words, and inside a word only when it is wider than
// its cell, so that no text runs out of its cell.
QTextOption CellOption(Qt::Alignment align) {
  QTextOption option(align);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  return option;
}

}  // namespace

// Uses the same wrap option that PaintPage gives its cells, so the line count found here matches
// the lines it draws; CellHeight counts these lines.
QStringList PrintCellLines(const QFont& font, double width, const QString& text) {
  QStringList lines;
  QTextLayout layout(text, font);
  layout.setTextOption(CellOption(Qt::AlignLeft));
  layout.beginLayout();
  // Each new line gets the full width, and the loop ends once the layout has no text left for
  // another line.
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    lines << text.mid(line.textStart(), line.textLength());
  }
  layout.endLayout();
  return lines;
}

namespace {
// The columns after "№" that the table shows: one it hides is not printed.
std::vector<int> PrintedColumns(const QTableWidget* list) {
  std::vector<int> columns;
  // Starting at 1 skips column 0, the "№" column; a null table gives no columns.
  for (int c = 1; list && c < list->columnCount(); ++c)
    if (!list->isColumnHidden(c)) columns.push_back(c);
  return columns;
}

// A column's on-screen width; one without any width counts with the width of its texts.
int ScreenWidth(const QTableWidget* list, int column) {
  const int w = list->columnWidth(column);
  // Any width above 1 counts as a real width; otherwise the header's size hint and each item's
  // text plus 10 decide.
  if (w > 1) return w;
  const QFontMetrics m(list->font());
  int width = std::max(0, list->horizontalHeader()->sectionSizeHint(column));
  for (int r = 0; r < list->rowCount(); ++r)
    if (const QTableWidgetItem* item = list->item(r, column)) width = std::max(width, m.horizontalAdvance(item->text()) + 10);
  return width;
}

// The width of the widest word (text between blanks) of `text`.
double WidestWord(const QFontMetricsF& m, const QString& text) {
  double widest = 0;
  for (const QString& word : text.split(QChar(' '), Qt::SkipEmptyParts)) widest = std::max(widest, m.horizontalAdvance(word));
  return widest;
}

// A column narrower than its widest word would break that word ("013.0E-12345V" over two
// lines): such a column takes the room it lacks from the columns that have more than their
// words need, in proportion to what each can spare. The columns then follow one another
// again from the first one's left, and the last one ends at the band's right edge.
void FitWords(std::vector<PrintColumn>& columns, const std::vector<int>& need, int bandWidth) {
  // Example: widths 50 and 200 with needs 100 and 120 give lack 50, spare 80 and moved 50. The
  // first column grows by 50·50/50 = 50 to 100, and the second shrinks by ceil(80·50/80) = 50 to
  // 150. Growth rounds down and shrinking rounds up, so the columns never gain more in total than
  // they give up.
  long long lack = 0;
  long long spare = 0;
  for (size_t i = 0; i < columns.size() && i < need.size(); ++i) {
    if (columns[i].width < need[i]) lack += need[i] - columns[i].width;
    else spare += columns[i].width - need[i];
  }
  // With nothing lacking or nothing to spare the widths and positions stay as they are. This also
  // returns for an empty column list, so front() below is never reached on one.
  if (lack == 0 || spare == 0) return;
  const long long moved = std::min(lack, spare);
  for (size_t i = 0; i < columns.size() && i < need.size(); ++i) {
    PrintColumn& c = columns[i];
    if (c.width < need[i]) c.width += static_cast<int>((need[i] - c.width) * moved / lack);
    else c.width -= static_cast<int>(((c.width - need[i]) * moved + spare - 1) / spare);
  }
  int x = columns.front().left;
  for (size_t i = 0; i < columns.size(); ++i) {
    // Columns are 2 units apart, and PaintPage draws each separator in that gap. A left edge never
    // passes the band's right edge.
    columns[i].left = std::min(x, bandWidth);
    if (i + 1 == columns.size()) columns[i].width = std::max(0, bandWidth - columns[i].left);
    x = columns[i].left + columns[i].width + 2;
  }
}

// The height a cell of the given column width needs for its text, padding included.
int CellHeight(const QFont& font, int columnWidth, const QString& text) {
  // The text width is the column less its padding, at least 1. An empty text still counts as one
  // line, so every cell is at least one line high.
  const qsizetype lines = std::max<qsizetype>(1, PrintCellLines(font, std::max(1, columnWidth - 2 * kCellPad), text).size());
  return static_cast<int>(std::ceil(static_cast<double>(lines) * QFontMetricsF(font).lineSpacing())) + 2 * kCellPad;
}
}  // namespace

// Everything Measure derives, in layout units: numberRight ends the "№" column, and for n pages
// pageStarts holds n + 1 entries.
struct TPrintPMForm::Geometry {
  int numberRight = 0;
  std::vector<PrintColumn> columns;
  int captionTop = 0, captionHeight = 0, bodyTop = 0, footerTop = 0;
  std::vector<int> rowHeights;
  std::vector<int> pageStarts;  // the first row of each page; one more entry: the row count
};

// The widget stays hidden; its labels only carry the printed texts, which Fill sets again and
// passes through ApplyToForm.
TPrintPMForm::TPrintPMForm(QWidget* parent) : QWidget(parent) {
  setObjectName("TPrintPMForm");
  setWindowTitle("PrintPMForm");
  hide();
  number_ = AddLabel("QRLabelNumber", Tr(50));
  fileCaption_ = AddLabel("QRLabelFile", Tr(38));
  program_ = AddLabel("QRLabelProgram", Tr(36));
  printDateCaption_ = AddLabel("QRLabelPrintDate", Tr(kMsgPrintDateSpelled));
  page_ = AddLabel("QRLabelPage", Tr(kMsgPageWithBlank));
}

TPrintPMForm::~TPrintPMForm() = default;

QLabel* TPrintPMForm::AddLabel(const char* name, const QString& text) {
  auto* label = new QLabel(text, this);
  label->setObjectName(name);
  return label;
}

QString TPrintPMForm::FileLine() const { return QString("%1 %2").arg(fileCaption_->text(), table_.file); }

void TPrintPMForm::Fill(const PrintTable& table, const QDateTime& printed) {
  // The built-in texts by their message keys, then what the language file says of the form.
  number_->setText(Tr(50));
  fileCaption_->setText(Tr(38));
  program_->setText(Tr(36));
  printDateCaption_->setText(Tr(kMsgPrintDateSpelled));
  page_->setText(Tr(kMsgPageWithBlank));
  ApplyToForm(this);
  table_ = table;
  // One alignment entry per caption; entries added here are centred.
  table_.leftAligned.resize(static_cast<size_t>(table_.captions.size()), false);
  // The caption, two blanks, then the time as day-month-year hours:minutes.
  printDate_ = QString("%1  %2").arg(printDateCaption_->text(), printed.toString("dd-MM-yyyy hh:mm"));
}

// Column 0 gives only its screen width; the caption of printed column c is ColumnCaptions()[c -
// 1], because those captions start at column 1. The name and info columns are left-aligned. A last
// caption holds each record's comment; it is printed small, has no screen width and takes the rest
// of the band.
void TPrintPMForm::FillProtocol(const TPMForm& form, const QDateTime& printed) {
  PrintTable t;
  t.title = Tr(37);
  t.file = QString::fromStdString(form.Protocol().title);
  const QStringList captions = form.ColumnCaptions();
  const std::vector<int> widths = form.ScreenColumnWidths();
  const auto& shown = ReportShownColumns();
  const std::vector<int> columns = PrintedColumns(form.Table());
  t.screenWidths.push_back(widths.empty() ? 0 : widths[0]);
  for (int c : columns) {
    t.captions << captions.value(c - 1);
    // A column beyond ReportShownColumns gets kind -1 and is centred.
    const int kind = static_cast<size_t>(c) < shown.size() ? shown[static_cast<size_t>(c)] : -1;
    t.leftAligned.push_back(kind == kColName || kind == kColInfo);
    t.screenWidths.push_back(widths[static_cast<size_t>(c)]);
  }
  t.captions << Tr(39);
  t.leftAligned.push_back(false);
  t.smallColumn = static_cast<int>(t.captions.size()) - 1;
  t.restColumn = true;
  QList<int> rows = form.SelectedRows();
  // Zero or one selected row prints every record, in record order.
  if (rows.size() <= 1) {
    rows.clear();
    for (int r = 0; r < static_cast<int>(form.Protocol().records.size()); ++r) rows << r;
  }
  for (int r : rows) {
    const QStringList cells = form.RowCells(r);
    // Each printed line holds the row-number cell, the cells of the printed columns, then the
    // comment.
    QStringList line{cells.value(0)};
    for (int c : columns) line << cells.value(c);
    line << QString::fromStdString(form.Protocol().records[static_cast<size_t>(r)].Comment());
    t.rows.push_back(line);
  }
  Fill(t, printed);
}

void TPrintPMForm::FillChannelTable(const TDVBInfo& window, const QDateTime& printed) {
  PrintTable t;
  t.title = Tr(124);
  t.file = window.Title();
  const QTableWidget* list = window.Table();
  const int columns = list ? list->columnCount() : 0;
  std::vector<int> shown;
  // Column 0 enters the list only for its screen width and its cell texts; it gets no caption.
  if (columns > 0) {
    shown.push_back(0);
    for (int c : PrintedColumns(list)) shown.push_back(c);
  }
  for (int c : shown) {
    t.screenWidths.push_back(ScreenWidth(list, c));
    if (c == 0) continue;
    const QTableWidgetItem* head = list->horizontalHeaderItem(c);
    t.captions << (head ? head->text() : QString());
    t.leftAligned.push_back(false);
  }
  for (int r = 0; list && r < list->rowCount(); ++r) {
    QStringList cells;
    for (int c : shown) {
      const QTableWidgetItem* item = list->item(r, c);
      cells << (item ? item->text() : QString());
    }
    // A table without columns still prints each row, with only its 1-based number.
    if (columns == 0) cells << QString::number(r + 1);
    t.rows.push_back(cells);
  }
  Fill(t, printed);
}

// The page rectangle is not used: the layout is always made in the fixed units, and PaintPage
// scales it.
TPrintPMForm::Geometry TPrintPMForm::Measure(const QRectF&) const {
  Geometry g;
  const QFontMetricsF number(Sans(k10pt, true));
  // The "№" label is wide enough for three-digit row numbers.
  g.numberRight = static_cast<int>(std::max(number.horizontalAdvance(number_->text()),
                                            QFontMetricsF(Sans(k10pt)).horizontalAdvance("999"))) + kCellPad;
  std::vector<int> screen = table_.screenWidths;
  // screenWidths start with the "№" width, so the captions need one width more. With a rest column
  // the last caption has none: 4 captions with restColumn give 4 widths. Missing widths are padded
  // with 1 and extra ones dropped.
  const size_t needed = static_cast<size_t>(table_.captions.size()) + (table_.restColumn ? 0 : 1);
  if (screen.size() < needed) screen.resize(needed, 1);
  if (screen.size() > needed) screen.resize(needed);
  g.columns = PrintColumnLayout(kWidth, g.numberRight, screen, table_.restColumn);
  {
    // What each column needs so that none of its words (captions included) is broken.
    const QFontMetricsF caption(Sans(k10pt, true));
    const QFontMetricsF cell(Sans(k10pt));
    const QFontMetricsF small(Sans(k10pt * 2 / 3));
    std::vector<int> need(g.columns.size(), 0);
    for (size_t c = 0; c < need.size(); ++c) {
      double widest = WidestWord(caption, table_.captions.value(static_cast<qsizetype>(c)));
      const QFontMetricsF& m = static_cast<int>(c) == table_.smallColumn ? small : cell;
      for (const QStringList& row : table_.rows)
        widest = std::max(widest, WidestWord(m, row.value(static_cast<qsizetype>(c) + 1)));
      // The widest word plus the padding on both sides and the 2-unit gap.
      need[c] = static_cast<int>(std::ceil(widest)) + 2 * kCellPad + 2;
    }
    FitWords(g.columns, need, kWidth);
  }
  // Header: title, file line, the caption row.
  int captionH = CellHeight(Sans(k10pt, true), 1, QString());
  for (int c = 0; c < table_.captions.size() && c < static_cast<int>(g.columns.size()); ++c)
    captionH = std::max(captionH, CellHeight(Sans(k10pt, true), g.columns[c].width, table_.captions[c]));
  g.captionTop = 120;
  g.captionHeight = captionH;
  g.bodyTop = g.captionTop + captionH;
  g.footerTop = kHeight - kFooterHeight;
  // Each row as high as its tallest cell (wrapped), at most the page's room.
  const int room = std::max(1, g.footerTop - g.bodyTop);
  for (const QStringList& row : table_.rows) {
    int h = CellHeight(Sans(k10pt), 1, QString());
    // Only cells the row actually has are measured: the check stops before the index runs past the
    // row's end.
    for (int c = 0; c + 1 < row.size() && c < static_cast<int>(g.columns.size()); ++c) {
      const QFont f = c == table_.smallColumn ? Sans(k10pt * 2 / 3) : Sans(k10pt);
      h = std::max(h, CellHeight(f, g.columns[c].width, row[c + 1]));
    }
    g.rowHeights.push_back(std::min(h, room));
  }
  g.pageStarts.push_back(0);
  int y = g.bodyTop;
  for (size_t r = 0; r < g.rowHeights.size(); ++r) {
    // A row that would cross the footer starts a new page, but never the first row of a page.
    // Every page thus takes at least one row and the loop always moves on. An empty table leaves
    // pageStarts {0, 0}: one page.
    if (y + g.rowHeights[r] > g.footerTop && y > g.bodyTop) {
      g.pageStarts.push_back(static_cast<int>(r));
      y = g.bodyTop;
    }
    y += g.rowHeights[r];
  }
  g.pageStarts.push_back(static_cast<int>(g.rowHeights.size()));
  return g;
}

int TPrintPMForm::PageCount(const QRectF& pageRect) const {
  // pageStarts always has at least two entries, so the count is at least one.
  return static_cast<int>(Measure(pageRect).pageStarts.size()) - 1;
}

void TPrintPMForm::PaintPage(QPainter& painter, const QRectF& pageRect, int page) const {
  const Geometry g = Measure(pageRect);
  const int pages = static_cast<int>(g.pageStarts.size()) - 1;
  // Out-of-range page numbers paint the first or last page.
  page = std::clamp(page, 0, pages - 1);
  painter.save();
  painter.translate(pageRect.topLeft());
  // One scale for both axes keeps the aspect, and the whole band fits inside the rectangle.
  const double scale = std::min(pageRect.width() / kWidth, pageRect.height() / kHeight);
  painter.scale(scale, scale);
  painter.setRenderHint(QPainter::Antialiasing, true);
  // 3 units, i.e. 0.3 mm, for every rule and frame.
  const QPen line(Qt::black, 3);
  painter.setPen(line);
  painter.setBrush(Qt::NoBrush);

  // Page header: title, file line, and the framed caption row.
  painter.setFont(Serif(k10pt, true, true));
  painter.drawText(QRect(0, 0, kWidth, 55), Qt::AlignHCenter | Qt::AlignVCenter, table_.title);
  painter.setFont(Serif(k10pt, false, true));
  painter.drawText(QRect(0, 55, kWidth, 55), Qt::AlignHCenter | Qt::AlignVCenter, FileLine());
  // The table's right edge is the last column's end, which is the band's edge whenever FitWords
  // moved widths.
  const int right = g.columns.empty() ? kWidth : g.columns.back().left + g.columns.back().width;
  painter.drawRect(QRect(0, g.captionTop, right, g.captionHeight));
  painter.setFont(Sans(k10pt, true));
  painter.drawText(QRect(kCellPad, g.captionTop, g.numberRight - kCellPad, g.captionHeight),
                   Qt::AlignLeft | Qt::AlignVCenter, number_->text());
  for (int c = 0; c < table_.captions.size() && c < static_cast<int>(g.columns.size()); ++c) {
    const PrintColumn& col = g.columns[static_cast<size_t>(c)];
    painter.drawLine(col.left - 1, g.captionTop, col.left - 1, g.captionTop + g.captionHeight);
    painter.drawText(QRectF(col.left + kCellPad, g.captionTop + kCellPad, std::max(0, col.width - 2 * kCellPad),
                            g.captionHeight - 2 * kCellPad),
                     table_.captions[c], CellOption(Qt::AlignHCenter | Qt::AlignVCenter));
  }

  // The rows of this page, framed left, right and below, with lines between the columns.
  int y = g.bodyTop;
  // Only the rows from this page's start up to the next page's start.
  for (int r = g.pageStarts[static_cast<size_t>(page)]; r < g.pageStarts[static_cast<size_t>(page) + 1]; ++r) {
    const QStringList& row = table_.rows[static_cast<size_t>(r)];
    const int h = g.rowHeights[static_cast<size_t>(r)];
    painter.drawLine(0, y, 0, y + h);
    painter.drawLine(right, y, right, y + h);
    painter.drawLine(0, y + h, right, y + h);
    painter.setFont(Sans(k10pt));
    painter.drawText(QRect(kCellPad, y, g.numberRight - kCellPad, h), Qt::AlignLeft | Qt::AlignVCenter,
                     row.value(0));
    for (int c = 0; c < static_cast<int>(g.columns.size()); ++c) {
      const PrintColumn& col = g.columns[static_cast<size_t>(c)];
      painter.drawLine(col.left - 1, y, col.left - 1, y + h);
      painter.setFont(c == table_.smallColumn ? Sans(k10pt * 2 / 3) : Sans(k10pt));
      const Qt::Alignment align = table_.leftAligned[static_cast<size_t>(c)] ? Qt::AlignLeft : Qt::AlignHCenter;
      painter.drawText(QRectF(col.left + kCellPad, y + kCellPad, std::max(0, col.width - 2 * kCellPad),
                              h - 2 * kCellPad),
                       row.value(c + 1), CellOption(align | Qt::AlignVCenter));
    }
    y += h;
  }

  // Page footer: a rule, the program line at the left, the print date and page at the right.
  painter.drawLine(0, g.footerTop + 10, kWidth, g.footerTop + 10);
  painter.setFont(Serif(k8pt, false, true));
  painter.drawText(QRect(0, g.footerTop + 15, kWidth / 2, 40), Qt::AlignLeft | Qt::AlignVCenter, program_->text());
  painter.drawText(QRect(kWidth / 2, g.footerTop + 15, kWidth / 2, 40), Qt::AlignRight | Qt::AlignVCenter,
                   printDate_);
  painter.drawText(QRect(kWidth / 2, g.footerTop + 55, kWidth / 2, 40), Qt::AlignRight | Qt::AlignVCenter,
                   page_->text() + QString::number(page + 1));
  painter.restore();
}

bool TPrintPMForm::PaintAll(QPainter& painter, const QRectF& pageRect, const std::function<bool()>& newPage) const {
  const int pages = PageCount(pageRect);
  for (int p = 0; p < pages; ++p) {
    // newPage is asked for before each page after the first, never before the first; a false
    // answer stops printing and returns false.
    if (p > 0 && !newPage()) return false;
    PaintPage(painter, pageRect, p);
  }
  return true;
}

void TPrintPMForm::SetUpPrinter(QPrinter& printer) {
  printer.setPageLayout(A4Landscape(kMarginMm));
  // With fullPage off, painting starts at the printable area inside the margins.
  printer.setFullPage(false);
}

QPrinter& TPrintPMForm::Printer() {
  if (!printer_) {
    // Made on first use and then kept, so the choices of the print dialog carry over to later
    // previews and prints.
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    SetUpPrinter(*printer_);
  }
  return *printer_;
}

PaintPages TPrintPMForm::Pages() const {
  // The function keeps a pointer to this form, which must live as long as the function is used.
  return [this](QPainter& painter, const QRectF& page, const std::function<bool()>& newPage) {
    return PaintAll(painter, page, newPage);
  };
}

bool TPrintPMForm::PrintToPdf(const QString& path) {
  return WritePdfAtomically(path, A4Landscape(kMarginMm), {table_.title, program_->text(), 600}, Pages());
}

bool TPrintPMForm::PrintOn(QPrinter& printer) {
  return PrintPages(printer, {table_.title, program_->text(), 600}, Pages());
}

void TPrintPMForm::Preview(QWidget* parent, const PrintFailed& failed) {
  ShowPrintPreview(Printer(), parent, {table_.title, program_->text(), 600}, Pages(), failed);
}

TPrintPMForm& PrintPMForm() {
  // Built on the first call, without a parent, and never deleted; every later call returns the
  // same form.
  static TPrintPMForm* form = new TPrintPMForm(nullptr);
  return *form;
}

}  // namespace dravion
