// "Спектры и транспондеры": the dockable panel beside the documents with the spectra and
// transponder-mark lists of the spectrum window in use, the polarisation filter per page,
// "Удалить элемент" and "Экспорт списка". The lists are filled by the spectrum window;
// the panel's handlers act on the first spectrum window in stacking order.
#pragma once
#include <QDockWidget>
#include <array>
#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace dravion {

class ISpectrumWindow;

class TSpectraPanel : public QDockWidget {
  Q_OBJECT
 public:
  static constexpr int kSpectraPage = 0;
  static constexpr int kTransponderPage = 1;
  static constexpr int kMinimumWidth = 246;

  explicit TSpectraPanel(QWidget* parent = nullptr);

  // The window the handlers act on (the first spectrum window that is not closing).
  void SetWindowFinder(std::function<ISpectrumWindow*()> finder) { finder_ = std::move(finder); }
  // "Экспорт списка" runs the frame's Export command.
  void SetExportCommand(std::function<void()> f) { export_ = std::move(f); }

  QTreeWidget* SpectraList() const { return lists_[kSpectraPage]; }
  QTreeWidget* TransponderList() const { return lists_[kTransponderPage]; }
  QTreeWidget* List(int page) const { return lists_[static_cast<size_t>(page)]; }
  QComboBox* Filter() const { return filter_; }
  QTabWidget* Pages() const { return pages_; }
  int ActivePage() const;
  // The width that shows the row below the pages whole (label, filter and both buttons).
  int RowWidth() const;
  void SetActivePage(int page);
  int FilterChoice(int page) const { return filterChoice_[static_cast<size_t>(page)]; }

  // Rows as the spectrum window writes them: a check box with the visibility flag, for a
  // spectrum the colour square of its number, and the sub-items from column 1 on.
  void ClearRows(int page);
  QTreeWidgetItem* AddSpectrumRow(bool shown, const QStringList& subItems);
  // Writes row `row` of the spectra list anew, keeping its place and selection.
  void UpdateSpectrumRow(int row, bool shown, const QStringList& subItems);
  QTreeWidgetItem* AddTransponderRow(bool shown, const QStringList& subItems);

  // Language: the column captions ("SPTR1", "SPTR2"), the filter's texts and the pages.
  void RefreshLanguage();
  // Column widths from the weights; runs on every resize.
  void LayOutContents();

  // The handlers (public so that the frame and tests can run them as the user would).
  void SpectraClicked();
  void TranspondersClicked();
  void KeyReleased(int key);
  void DeleteSelected();
  void FilterChosen(int choice);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ISpectrumWindow* Window() const { return finder_ ? finder_() : nullptr; }
  std::vector<int> SelectedRows(int page) const;
  int CurrentRow(int page) const;
  void RememberSelection(ISpectrumWindow* w) const;
  void PageChanged(int page);
  void SetColumnWidths();

  QWidget* body_ = nullptr;
  QTabWidget* pages_ = nullptr;
  std::array<QTreeWidget*, 2> lists_{};
  QLabel* filterLabel_ = nullptr;
  QComboBox* filter_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* exportButton_ = nullptr;
  std::array<int, 2> filterChoice_{0, 0};
  bool filling_ = false;
  std::function<ISpectrumWindow*()> finder_;
  std::function<void()> export_;
};

}  // namespace dravion
