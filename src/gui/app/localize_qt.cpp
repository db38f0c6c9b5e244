#include "app/localize_qt.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QDockWidget>
#include <QEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QTableWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QWidget>

#include "common/palette.h"
#include "localize/catalogue.h"
#include "localize/gradient.h"

namespace dravion {

namespace {

// The window's own control of that name: a depth-first search that does not enter other
// windows (dialogs owned by the window, MDI children of the frame).
QObject* FindOwned(QObject* root, const QString& name) {
  for (QObject* child : root->children()) {
    if (auto* w = qobject_cast<QWidget*>(child)) {
      // Menus are pop-up windows of their own but belong to the window's menu bar.
      if ((w->isWindow() && !qobject_cast<QMenu*>(w)) || qobject_cast<QMdiSubWindow*>(w))
        continue;
    }
    if (child->objectName().compare(name, Qt::CaseInsensitive) == 0) return child;
    if (QObject* found = FindOwned(child, name)) return found;
  }
  return nullptr;
}

void SetHintRaw(QObject* obj, const QString& text) {
  if (auto* a = qobject_cast<QAction*>(obj)) {
    a->setToolTip(text);
    a->setStatusTip(text);
  } else if (auto* m = qobject_cast<QMenu*>(obj)) {
    m->menuAction()->setToolTip(text);
    m->menuAction()->setStatusTip(text);
    m->setToolTip(text);
  } else if (auto* w = qobject_cast<QWidget*>(obj)) {
    w->setToolTip(text);
    w->setStatusTip(text);
  }
}

QString WithoutAmpersands(QString text) { return text.remove('&').trimmed(); }

// A control whose accessible name repeats a caption (a button's own text, a field's name
// taken from the label before it) keeps reading as the caption does after a translation.
void FollowCaption(QWidget* named, const QString& before, const QString& after) {
  if (!named || named->accessibleName().isEmpty()) return;
  if (named->accessibleName() == before || named->accessibleName() == WithoutAmpersands(before))
    named->setAccessibleName(WithoutAmpersands(after));
}

void SetCaptionRaw(QObject* obj, const QString& text) {
  if (auto* l = qobject_cast<QLabel*>(obj)) FollowCaption(l->buddy(), l->text(), text);
  if (auto* b = qobject_cast<QAbstractButton*>(obj)) FollowCaption(b, b->text(), text);
  if (auto* g = qobject_cast<QGroupBox*>(obj)) FollowCaption(g, g->title(), text);
  if (auto* a = qobject_cast<QAction*>(obj)) {
    a->setText(text);
  } else if (auto* m = qobject_cast<QMenu*>(obj)) {
    m->setTitle(text);
  } else if (auto* l = qobject_cast<QLabel*>(obj)) {
    l->setText(text);
  } else if (auto* b = qobject_cast<QAbstractButton*>(obj)) {
    b->setText(text);
  } else if (auto* e = qobject_cast<QLineEdit*>(obj)) {
    e->setText(text);
  } else if (auto* g = qobject_cast<QGroupBox*>(obj)) {
    g->setTitle(text);
  } else if (auto* t = qobject_cast<QToolBar*>(obj)) {
    // A tool bar's accessible interface keeps the title it was made with (Qt makes it
    // while the bar is built): the name is given explicitly and the interface made anew.
    t->setWindowTitle(text);
    t->setAccessibleName(WithoutAmpersands(text));
    if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(t))
      QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
  } else if (auto* w = qobject_cast<QWidget*>(obj)) {
    w->setWindowTitle(text);
  } else if (obj->property("caption").isValid()) {
    obj->setProperty("caption", text);
  }
}

// The texts a control had before the first translation replaced them: a switch back to
// the built-in language puts them back.
constexpr char kBuiltInCaption[] = "_dravion_builtInCaption";
constexpr char kBuiltInHint[] = "_dravion_builtInHint";

QString CaptionOf(QObject* obj) {
  if (auto* a = qobject_cast<QAction*>(obj)) return a->text();
  if (auto* m = qobject_cast<QMenu*>(obj)) return m->title();
  if (auto* l = qobject_cast<QLabel*>(obj)) return l->text();
  if (auto* b = qobject_cast<QAbstractButton*>(obj)) return b->text();
  if (auto* e = qobject_cast<QLineEdit*>(obj)) return e->text();
  if (auto* g = qobject_cast<QGroupBox*>(obj)) return g->title();
  if (auto* w = qobject_cast<QWidget*>(obj)) return w->windowTitle();
  return obj->property("caption").toString();
}

QString HintOf(QObject* obj) {
  if (auto* a = qobject_cast<QAction*>(obj)) return a->toolTip();
  if (auto* m = qobject_cast<QMenu*>(obj)) return m->menuAction()->toolTip();
  if (auto* w = qobject_cast<QWidget*>(obj)) return w->toolTip();
  return QString();
}

void SetCaption(QObject* obj, const QString& text) {
  if (!obj->property(kBuiltInCaption).isValid()) obj->setProperty(kBuiltInCaption, CaptionOf(obj));
  SetCaptionRaw(obj, text);
}

void SetHint(QObject* obj, const QString& text) {
  if (!obj->property(kBuiltInHint).isValid()) obj->setProperty(kBuiltInHint, HintOf(obj));
  SetHintRaw(obj, text);
}

// Puts the built-in texts back on the window and its own controls (not on other windows).
void RestoreBuiltIns(QObject* obj) {
  const QVariant caption = obj->property(kBuiltInCaption);
  if (caption.isValid()) SetCaptionRaw(obj, caption.toString());
  const QVariant hint = obj->property(kBuiltInHint);
  if (hint.isValid()) SetHintRaw(obj, hint.toString());
  for (QObject* child : obj->children()) {
    if (auto* w = qobject_cast<QWidget*>(child)) {
      if ((w->isWindow() && !qobject_cast<QMenu*>(w)) || qobject_cast<QMdiSubWindow*>(w)) continue;
    }
    RestoreBuiltIns(child);
  }
}

void SetColumns(QObject* obj, const std::vector<std::string>& texts) {
  if (auto* tree = qobject_cast<QTreeWidget*>(obj)) {
    QTreeWidgetItem* header = tree->headerItem();
    const int n = std::min<int>(tree->columnCount(), static_cast<int>(texts.size()));
    for (int i = 0; i < n; ++i) header->setText(i, Q(texts[i]));
  } else if (auto* table = qobject_cast<QTableWidget*>(obj)) {
    const int n = std::min<int>(table->columnCount(), static_cast<int>(texts.size()));
    for (int i = 0; i < n; ++i) {
      if (QTableWidgetItem* item = table->horizontalHeaderItem(i)) {
        item->setText(Q(texts[i]));
      } else {
        table->setHorizontalHeaderItem(i, new QTableWidgetItem(Q(texts[i])));
      }
    }
  } else if (auto* view = qobject_cast<QAbstractItemView*>(obj)) {
    if (QAbstractItemModel* model = view->model()) {
      const int n = std::min<int>(model->columnCount(), static_cast<int>(texts.size()));
      for (int i = 0; i < n; ++i) model->setHeaderData(i, Qt::Horizontal, Q(texts[i]));
    }
  }
}

}  // namespace

QString ChangedFileQuestion(const QString& name) {
  QStringList words{Tr(64).trimmed(), name, Tr(65).trimmed()};
  words.removeAll(QString());
  return words.join(' ') + "\r\n" + Tr(21);
}

QString Tr(Message message) { return Q(Text(message)); }

namespace {
void ApplyComponents(QObject* form, int index, const LanguageCatalogue& catalogue);
}  // namespace

void ApplyToForm(QObject* form, const LanguageCatalogue& catalogue) {
  if (!form) return;
  // A language switched away from: its texts give way to the built-in ones first.
  RestoreBuiltIns(form);
  const int index = catalogue.FindForm(form->objectName().toStdString());
  if (index < 0) return;
  const FormEntry entry = catalogue.Form(index);
  if (entry.hasCaption && !entry.caption.empty()) {
    if (auto* w = qobject_cast<QWidget*>(form)) SetCaption(w, Q(entry.caption));
  }
  ApplyComponents(form, index, catalogue);
}

void ApplyFormEntries(QObject* root, const QString& formName) {
  if (!root) return;
  // As for a whole window: a language switched away from gives way to the built-in texts.
  RestoreBuiltIns(root);
  const int index = Catalogue().FindForm(formName.toStdString());
  if (index >= 0) ApplyComponents(root, index, Catalogue());
}

namespace {
void ApplyComponents(QObject* form, int index, const LanguageCatalogue& catalogue) {
  for (const ComponentEntry& c : catalogue.ComponentsOf(index)) {
    QObject* obj = FindOwned(form, Q(c.component));
    if (!obj) continue;
    const QString text = Q(c.text);
    switch (c.kind) {
      case kKindHint:
      case kKindMenuItemHint:
      case kKindActionHint:
        SetHint(obj, text);
        break;
      case kKindTableHeader:
        SetColumns(obj, catalogue.ArrayAt(std::atoi(c.text.c_str())));
        break;
      case kKindReportCaption:
      case kKindMenuItem:
      case kKindCaption:
      default:
        SetCaption(obj, text);
        break;
    }
  }
}
}  // namespace

void ApplyToForm(QObject* form) { ApplyToForm(form, Catalogue()); }

QStringList ArrayOr(const char* name, const QStringList& builtIn) {
  std::vector<std::string> values;
  if (!Catalogue().CopyArray(name, values, static_cast<size_t>(builtIn.size()))) return builtIn;
  QStringList r;
  for (const auto& v : values) r << Q(v);
  return r;
}

bool TranslateOnShow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show) {
    if (auto* w = qobject_cast<QWidget*>(watched)) {
      // A floating panel of the frame is a window of its own, but its texts are the
      // frame's form entries, which the frame applies to it (TFramePanels): translating
      // it as a window with no entries would put its built-in texts back.
      if (qobject_cast<QDockWidget*>(w)) return QObject::eventFilter(watched, event);
      if ((w->isWindow() && !qobject_cast<QMenu*>(w)) ||
          qobject_cast<QMdiSubWindow*>(w->parentWidget()))
        ApplyToForm(w);
    }
  }
  return QObject::eventFilter(watched, event);
}

void FillGradient(QPainter& painter, const QRect& rect, const QColor& from, const QColor& to) {
  const int depth = painter.device() ? painter.device()->depth() : 32;
  const auto bands = GradientBands(rect.top(), rect.top() + rect.height(),
                                   {from.red(), from.green(), from.blue()},
                                   {to.red(), to.green(), to.blue()}, depth);
  for (const auto& b : bands) {
    painter.fillRect(QRect(rect.left(), b.top, rect.width(), b.height),
                     QColor(b.colour.r, b.colour.g, b.colour.b));
  }
}

void FillFormGradient(QWidget* window, QPainter& painter, const QColor& from, const QColor& to) {
  const QRect r = window->rect();
  const auto bands = FormGradientBands(r.height(), {from.red(), from.green(), from.blue()},
                                       {to.red(), to.green(), to.blue()}, window->depth());
  for (const auto& b : bands) {
    painter.fillRect(QRect(0, b.top, r.width(), b.height),
                     QColor(b.colour.r, b.colour.g, b.colour.b));
  }
}

QColor ColorFromRef(quint32 ref) {
  const Rgb c = RgbFromColorRef(ref);
  return QColor(c.r, c.g, c.b);
}

}  // namespace dravion
