/*
 * Keeps a table from rule class names to frame makers and implements the base that such frames
 * share. The base creates a working rule by class name and routes its OnChange to the virtual
 * DoHighlightChange, so copying a rule in through SetHighlight can refresh the controls. A host
 * calls Prepare to show a frame and listens to OnFrameResize.
 */
#include "editors/pvxhighlighteditorframe.h"

#include <map>

#include "editors/pvxcontinuoushighlightframe.h"
#include "editors/pvxrangehighlightframe.h"
#include "rtl/exceptions.h"
#include "slice/pvxhighlights.h"

namespace {

std::map<std::string, TpvxHighlightEditorFrameClass>& Frames() {
  // Created on the first call, so registering works at any time, even during the start of the
  // program.
  static std::map<std::string, TpvxHighlightEditorFrameClass> frames;
  return frames;
}

}  // namespace

TpvxCustomHighlightEditorFrame::TpvxCustomHighlightEditorFrame(TComponent* AOwner, const std::string& AHighlightClass)
    : TPanel(AOwner), FHighlightClass(AHighlightClass), FHighlight(pvxCreateHighlight(AHighlightClass)) {
  if (!FHighlight) throw Exception("Class " + AHighlightClass + " not found");
  FHighlight->OnChange = [this](TObject* Sender) { DoHighlightChange(Sender); };
}

TpvxCustomHighlightEditorFrame::~TpvxCustomHighlightEditorFrame() {
  // The controls that show the working rule go before it.
  FHighlight->OnChange = nullptr;
  // Members are destroyed after this body, so without this call the child controls would outlive
  // FHighlight.
  DestroyComponents();
}

void TpvxCustomHighlightEditorFrame::SetHighlight(const TpvxCustomHighlight* Value) {
  // Assigning the working rule to itself is skipped.
  if (Value != nullptr && Value != FHighlight.get()) FHighlight->Assign(const_cast<TpvxCustomHighlight*>(Value));
}

void TpvxCustomHighlightEditorFrame::DoHighlightChange(TObject*) {}

void TpvxCustomHighlightEditorFrame::Localize() {
  if (FLocalized) return;
  FLocalized = true;
  DoLocalize();
}

void TpvxCustomHighlightEditorFrame::Prepare() {
  Localize();
  // The refresh is needed even when no rule was loaded, since then no change event has filled the
  // controls.
  DoHighlightChange(nullptr);
}

void TpvxCustomHighlightEditorFrame::SetFrameSize(int32_t AWidth, int32_t AHeight) {
  SetSize(AWidth, AHeight);
  if (OnFrameResize) OnFrameResize(this);
}

void pvxRegisterHighlightEditorFrame(const std::string& ARuleClass, TpvxHighlightEditorFrameClass AFactory) {
  Frames()[ARuleClass] = std::move(AFactory);
}

void pvxUnregisterHighlightEditorFrame(const std::string& ARuleClass) { Frames().erase(ARuleClass); }

TpvxHighlightEditorFrameClass pvxFindHighlightEditorFrame(const std::string& ARuleClass) {
  auto it = Frames().find(ARuleClass);
  return it != Frames().end() ? it->second : TpvxHighlightEditorFrameClass();
}

TpvxCustomHighlightEditorFrame* pvxCreateHighlightEditorFrame(const std::string& ARuleClass, TComponent* AOwner) {
  TpvxHighlightEditorFrameClass make = pvxFindHighlightEditorFrame(ARuleClass);
  // An unregistered class yields an empty function, which must not be called.
  return make ? make(AOwner) : nullptr;
}

void pvxInstallHighlightEditorFrames() {
  pvxRegisterHighlightEditorFrame("TpvxRangeHighlight",
                                  [](TComponent* AOwner) { return new TpvxRangeHighlightEditorFrame(AOwner); });
  pvxRegisterContinuousHighlightFrame();
}
