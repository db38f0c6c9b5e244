// Applying the language catalogue to Qt windows, and the background gradients.
#pragma once
#include <QColor>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <string>

#include "localize/messages.h"

class QPainter;
class QWidget;

namespace dravion {

class LanguageCatalogue;

// Qt form of Text(message): Tr(77), Tr(kMsgErrorCaption).
QString Tr(Message message);

// The question before a changed document closes: "Файл <name> был изменен!" and
// "Сохранить?" on the next line, one blank between the words, none for a missing name.
QString ChangedFileQuestion(const QString& name);

// A core text (UTF-8) as a QString.
inline QString Q(const std::string& s) { return QString::fromStdString(s); }

// Translates one window: its caption and every named control the language file lists
// for it (found by objectName among the window's own controls, not inside other
// windows it holds). The window is found by its objectName; "TSatList_2" takes the
// entries of "TSatList". Controls, by kind:
//   caption: QLabel/QAbstractButton/QLineEdit text, QGroupBox title, QAction text,
//            QMenu title, any other widget's window title;
//   hint: tool tip and status tip;  menu item: QAction text or QMenu title;
//   menu item hint, action hint: tool tip and status tip of the action;
//   report caption: a QLabel's text, or the "caption" property of a report item;
//   table header: the column captions of a QTreeWidget, QTableWidget or item view,
//                 existing columns only.
void ApplyToForm(QObject* form, const LanguageCatalogue& catalogue);
void ApplyToForm(QObject* form);  // with the program's catalogue
// The component entries of the named form applied to the controls under `root` (a
// floating panel of the frame, which is a window of its own); the caption is left alone.
void ApplyFormEntries(QObject* root, const QString& formName);

// The named array as a QStringList when it has exactly `count` entries; else `builtIn`.
QStringList ArrayOr(const char* name, const QStringList& builtIn);

// Translates every window as it is shown (install once on the application).
class TranslateOnShow : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Vertical gradient in bands over the rectangle (see localize/gradient.h for the bands).
void FillGradient(QPainter& painter, const QRect& rect, const QColor& from, const QColor& to);
// The same over a window's whole client area, at most 600 bands.
void FillFormGradient(QWidget* window, QPainter& painter, const QColor& from, const QColor& to);
// A Windows colour value written 0xBBGGRR.
QColor ColorFromRef(quint32 ref);

}  // namespace dravion
