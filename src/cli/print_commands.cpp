/*
 * Implements the `print` command, which renders a protocol (.tmf), channel table (.chl) or
 * spectrum file (.trr) to PDF and reports the result as JSON. It checks the arguments and the file
 * type, then starts a Qt application that draws off screen when no platform is chosen. Spectrum
 * files are loaded and printed by their own review window. Protocols and channel tables are loaded
 * into their windows, copied into the shared print layout and optionally narrowed to chosen rows.
 * The page count is then read back from the written PDF.
 */
#include "print_commands.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>

#include "app/main_window.h"
#include "commands.h"
#include "common/files.h"
#include "link/comm_vx40.h"
#include "localize/messages.h"
#include "measure/channel_window.h"
#include "measure/protocol_print.h"
#include "measure/report_window.h"
#include "settings/settings.h"
#include "spectrum/analyser_window.h"

namespace dravion::cli {

namespace {

// "1,3-5" as row numbers from 1; a usage error for anything else.
std::set<int> ParseRows(const std::string& text) {
  std::set<int> rows;
  size_t start = 0;
  // Parts are split at commas, and duplicates and overlaps merge in the set: "1,3-5,4" gives
  // {1,3,4,5}. Each bound goes through ParseIntArg with the range 1 to 100000.
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const size_t dash = part.find('-');
    if (dash == std::string::npos) {
      rows.insert(ParseIntArg(part, "--rows", 1, 100000));
    } else {
      const int from = ParseIntArg(part.substr(0, dash), "--rows", 1, 100000);
      const int to = ParseIntArg(part.substr(dash + 1), "--rows", 1, 100000);
      // A range written downward, such as "5-3", is a usage error rather than being read as empty.
      if (to < from) UsageError("--rows: a range must run upward: " + part);
      for (int r = from; r <= to; ++r) rows.insert(r);
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return rows;
}

// The Qt application the layouts need. No display is needed: without one (or without a
// platform chosen by QT_QPA_PLATFORM) the pages are drawn off screen. It stays for the
// rest of the process, as the layouts do.
void EnsureApplication() {
  if (QCoreApplication::instance()) return;
  // Offscreen is set only when QT_QPA_PLATFORM is unset, so a platform the user chose is kept.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Static because QApplication keeps referring to argc and argv for its whole life; locals would
  // dangle once this function returns.
  static int argc = 1;
  static char name[] = "dravion-cli";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
  // Runs only when this call created the application, because an existing instance returns early
  // above.
  QApplication::setFont(QFont("Liberation Sans", 9));
}

// Pages of a PDF file as written by Qt's PDF writer: its page objects ("/Type /Page").
int PdfPageCount(const std::string& path) {
  const std::optional<Bytes> data = ReadWholeFile(path);
  // An unreadable file counts as 0 pages rather than an error.
  if (!data) return 0;
  const std::string text(data->begin(), data->end());
  int pages = 0;
  for (size_t at = 0; (at = text.find("/Type /Page", at)) != std::string::npos; at += 11)
    if (at + 11 >= text.size() || text[at + 11] != 's') ++pages;
  return pages;
}

// Keeps only the chosen rows (numbers from 1) of what the layout was filled with.
void SelectRows(TPrintPMForm& layout, const std::set<int>& rows, const std::string& file) {
  if (rows.empty()) return;
  PrintTable t = layout.Table();
  const int count = static_cast<int>(t.rows.size());
  // The set is sorted, so checking its largest number is enough: rows {2,5} against a 4-row table
  // fails with "--rows 5: the table has 4 rows" before anything is indexed.
  if (*rows.rbegin() > count)
    Fail(ErrorCode::kNotFound, "--rows " + std::to_string(*rows.rbegin()) + ": the table has " + std::to_string(count) + " rows", file);
  std::vector<QStringList> chosen;
  for (int r : rows) chosen.push_back(t.rows[static_cast<size_t>(r - 1)]);
  t.rows = std::move(chosen);
  // The layout is refilled with only the chosen rows, in ascending order, and a fresh timestamp.
  layout.Fill(t, QDateTime::currentDateTime());
}

int RunPrint(Context& ctx, const std::vector<std::string>& args) {
  const ParsedArgs a = ParseArgs(args, {"--pdf", "--rows"}, {});
  if (a.positional.size() != 1 || !a.Value("--pdf"))
    UsageError("usage: print FILE.tmf|FILE.chl|FILE.trr --pdf OUT.pdf [--rows 1,3-5]");
  const std::string file = a.positional[0];
  const std::string pdf = *a.Value("--pdf");
  const QString ext = QFileInfo(QString::fromStdString(file)).suffix().toLower();
  if (ext != "tmf" && ext != "chl" && ext != "trr") Fail(ErrorCode::kBadFile, Text(kMsgUnknownFileType), file);
  std::set<int> rows;
  if (a.Value("--rows")) {
    // --rows is rejected for spectrum files before the file is even checked for readability.
    if (ext == "trr") UsageError("--rows belongs to protocols (.tmf) and channel tables (.chl)");
    rows = ParseRows(*a.Value("--rows"));
  }
  RequireReadable(file);
  EnsureApplication();

  const QString path = QString::fromStdString(file);
  MemorySettingsStore settings;
  int pages = 0;
  if (ext == "trr") {
    QString error;
    // Message boxes of the review window are captured into error instead of being shown; the hook
    // is reset on every path before it leaves, because it refers to this local.
    TTRReviewForm::ErrorMessageBox() = [&error](QWidget*, const QString&, const QString& text) { error = text; };
    TTRReviewForm window(CommVX40(), &settings);
    const bool loaded = window.LoadFile(path);
    // A file that loads but holds no spectra is treated as a load failure too.
    if (!loaded || window.Set().spectra.empty()) {
      TTRReviewForm::ErrorMessageBox() = nullptr;
      Fail(LoadFailureCode(file), error.isEmpty() ? Text(163) : error.toStdString(), file);
    }
    const bool printed = window.PrintToPdf(QString::fromStdString(pdf));
    TTRReviewForm::ErrorMessageBox() = nullptr;
    if (!printed) Fail(ErrorCode::kFileWrite, error.toStdString());
    pages = PdfPageCount(pdf);
  } else {
    TMainWindow frame(settings);
    TPrintPMForm& layout = PrintPMForm();
    std::unique_ptr<QWidget> window;
    if (ext == "tmf") {
      auto form = std::make_unique<TPMForm>(frame);
      form->SetSettings(&settings);
      // Message boxes are silenced only while the file opens; errors are then read from ErrorText.
      TPMForm::MessageBoxHook() = [](QWidget*, int, const QString&, const QString&) {};
      const bool opened = form->OpenFile(path);
      TPMForm::MessageBoxHook() = nullptr;
      if (!opened) Fail(LoadFailureCode(file), form->ErrorText().toStdString(), file);
      layout.FillProtocol(*form, QDateTime::currentDateTime());
      window = std::move(form);
    } else {
      auto table = std::make_unique<TDVBInfo>(frame, std::function<bool()>());
      if (!table->OpenFile(path)) Fail(LoadFailureCode(file), table->Title().toStdString(), file);
      layout.FillChannelTable(*table, QDateTime::currentDateTime());
      window = std::move(table);
    }
    SelectRows(layout, rows, file);
    // errno is cleared so that any value after a failed print comes from this write.
    errno = 0;
    if (!layout.PrintToPdf(QString::fromStdString(pdf))) FailSave(pdf);
    pages = PdfPageCount(pdf);
    ctx.out.flush();
    Json j;
    j["file"] = file;
    j["pdf"] = pdf;
    j["layout"] = ext == "tmf" ? "protocol" : "channels";
    // Counts the rows after SelectRows, so with --rows this is the number of rows chosen.
    j["rows"] = static_cast<int>(layout.Table().rows.size());
    j["pages"] = pages;
    WriteJson(ctx, j);
    return kExitOk;
  }
  Json j;
  j["file"] = file;
  j["pdf"] = pdf;
  j["layout"] = "spectrum";
  j["pages"] = pages;
  WriteJson(ctx, j);
  return kExitOk;
}

}  // namespace

void InstallPrintCommand() { PrintCommand() = RunPrint; }

}  // namespace dravion::cli
