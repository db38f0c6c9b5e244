// What the frame needs from a document window. Document windows (TSatList,
// TTRReviewForm, TPMForm, TDVBInfo, TTRMeas, TTSPHForm, TSVWindow) derive from QWidget
// and from this interface; the frame tells them apart by Kind() and runs its file
// commands through it. The class name is only the base of the window's object name,
// which the language files key on; each window sets it in its constructor.
#pragma once
#include <QString>

#include "common/window_kind.h"

namespace dravion {

class TDocumentWindow {
 public:
  virtual ~TDocumentWindow() = default;
  // The window's kind; the frame finds and tells apart its windows by it.
  virtual WindowKind Kind() const { return WindowKind::kOther; }
  // The document's file ("" while it has none); windows found again by path compare it.
  virtual QString FilePath() const { return {}; }
  // Set once the window has agreed to close.
  virtual bool IsClosing() const { return false; }
  // The close query: asks what closing the window would ask (save the changes?) and acts
  // on the answer (Yes saves), without closing. False: the window wants to stay open. The
  // frame runs it for every window before it closes any of them.
  virtual bool QueryClose() { return true; }
  // Set by the frame for the close that follows an agreed close query, so that the
  // window's own close does not ask again; cleared when the frame stays open after all.
  void SetCloseAgreed(bool agreed) { closeAgreed_ = agreed; }
  bool CloseAgreed() const { return closeAgreed_; }
  // "Сохранить": save to the document's file, or Save As when it has none.
  virtual void SaveDocument() {}
  // "Сохранить как...".
  virtual void SaveDocumentAs() {}
  // "Экспортировать в...".
  virtual void ExportDocument() {}
  // "Печать..." and "Параметры печати".
  virtual void PrintDocument() {}
  virtual void PrintSetup() {}
  // After a language switch: rebuild the texts the window makes in code.
  virtual void RefreshLanguage() {}

 private:
  bool closeAgreed_ = false;
};

}  // namespace dravion
