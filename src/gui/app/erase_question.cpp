/*
 * Builds the question asked before erasing: a lead message chosen by target, then up to ten item
 * names, each on its own indented line, then a counted remainder. AskToErase hands the text to the
 * test hook when one is set. Otherwise it shows a modal Yes/No box.
 */
#include "app/erase_question.h"

#include <QMessageBox>

#include "app/localize_qt.h"

namespace dravion {

namespace {
// Items past this count are summed up in one line. With 14 items, 10 are named and the last line
// counts 4.
constexpr int kNamedAtMost = 10;
}

// The static is local to the function, so there is one hook for the program, empty until a test
// sets it.
EraseQuestionHook& EraseQuestion() {
  static EraseQuestionHook hook;
  return hook;
}

QString EraseQuestionText(EraseTarget target, const QStringList& items) {
  QString text = Tr(target == EraseTarget::kMeter ? Message(490) : Message(491));
  const int named = std::min<int>(int(items.size()), kNamedAtMost);
  for (int i = 0; i < named; ++i) text += QStringLiteral("\n   ") + items[i];
  if (items.size() > named)
    text += QStringLiteral("\n   ") + Tr(492).arg(items.size() - named);
  return text;
}

bool AskToErase(QWidget* parent, EraseTarget target, const QStringList& items) {
  // With nothing to erase the answer is No, and no question is asked.
  if (items.isEmpty()) return false;
  const QString text = EraseQuestionText(target, items);
  if (EraseQuestion()) return EraseQuestion()(parent, text);
  QMessageBox box(QMessageBox::Question, Tr(493), text, QMessageBox::Yes | QMessageBox::No, parent);
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

}  // namespace dravion
