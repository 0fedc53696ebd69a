// The base of the editor frames of highlight rules, and the registry that
// finds the frame of a rule class.
//
// A frame edits a working rule of its own class that it creates and owns;
// a rule of a measure is never edited in place: the host hands a rule to
// SetHighlight (a copy goes into the working rule), the frame's controls
// edit the working rule, and on OK the host copies the working rule out.
//
// The views cannot see this folder, so a rule class finds its frame here,
// by the rule's class name. To add the frame of a rule class:
//   1. derive it from TpvxCustomHighlightEditorFrame, passing the rule's
//      class name to the base constructor; override Localize (once),
//      DoHighlightChange (show the working rule) and, when the frame's size
//      changes with what it shows, call SetFrameSize;
//   2. register a maker in pvxInstallHighlightEditorFrames (the .cpp of
//      this header): pvxRegisterHighlightEditorFrame("TpvxMyHighlight",
//      [](TComponent* AOwner) { return new TpvxMyEditorFrame(AOwner); });
// pvxInstallEditorDialogs installs the frames along with the dialogs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pvwidgets.h"

class TpvxCustomHighlight;

class TpvxCustomHighlightEditorFrame : public TPanel {
public:
  // Creates the working rule of class AHighlightClass (a registered rule
  // class name; an unknown name raises the "Class X not found" error).
  TpvxCustomHighlightEditorFrame(TComponent* AOwner, const std::string& AHighlightClass);
  ~TpvxCustomHighlightEditorFrame() override;

  // The working rule, owned by the frame.
  TpvxCustomHighlight* Highlight() const { return FHighlight.get(); }
  // Copies Value into the working rule (its change then refreshes the
  // frame); nil is ignored.
  virtual void SetHighlight(const TpvxCustomHighlight* Value);
  // The class name of the working rule.
  const std::string& GetHighlightClass() const { return FHighlightClass; }
  // The working rule changed (Sender: the rule; nil when the frame asks
  // for a full refresh): the frame shows it.
  virtual void DoHighlightChange(TObject* Sender);
  // Texts of the frame's controls; the first call only does the work.
  void Localize();
  // Localizes (once), then shows the working rule.
  virtual void Prepare();

  // Sets the frame's size and tells the host (OnFrameResize), which fits
  // its page to it.
  void SetFrameSize(int32_t AWidth, int32_t AHeight);
  TNotifyEvent OnFrameResize;

protected:
  virtual void DoLocalize() {}

private:
  std::string FHighlightClass;
  std::unique_ptr<TpvxCustomHighlight> FHighlight;
  bool FLocalized = false;
};

// Makes the editor frame of one rule class, owned by AOwner.
using TpvxHighlightEditorFrameClass = std::function<TpvxCustomHighlightEditorFrame*(TComponent* AOwner)>;

// Registers the frame maker of the rule class ARuleClass (replacing one of
// the same class).
void pvxRegisterHighlightEditorFrame(const std::string& ARuleClass, TpvxHighlightEditorFrameClass AFactory);
void pvxUnregisterHighlightEditorFrame(const std::string& ARuleClass);
// The frame maker of a rule class (exact name); empty when none is
// registered.
TpvxHighlightEditorFrameClass pvxFindHighlightEditorFrame(const std::string& ARuleClass);
// A new frame for the rule class, or nil when it has no frame.
TpvxCustomHighlightEditorFrame* pvxCreateHighlightEditorFrame(const std::string& ARuleClass, TComponent* AOwner);
// Registers the frames of this folder's rule editors (calling it again
// changes nothing).
void pvxInstallHighlightEditorFrames();
