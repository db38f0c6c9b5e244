// The question asked before anything is erased: it names what goes, and "No" is the
// default answer, so an Enter pressed by habit erases nothing.
#pragma once
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace dravion {

// Where the erased items live: the question says "from the meter" for meter data.
enum class EraseTarget { kMeter, kDocument };

// True when the user answered Yes. `items` are named one a line (a long selection is
// shortened to its first items and a count); several items are asked about once.
bool AskToErase(QWidget* parent, EraseTarget target, const QStringList& items);

// The question's text, for tests and for the hook below.
QString EraseQuestionText(EraseTarget target, const QStringList& items);

// Tests replace the message box: the hook gets the text and returns the answer.
using EraseQuestionHook = std::function<bool(QWidget* parent, const QString& text)>;
EraseQuestionHook& EraseQuestion();

}  // namespace dravion
