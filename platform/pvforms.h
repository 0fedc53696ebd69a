// Forms built in code: caption, client and minimum size, border kinds,
// centring, modal runs with a result, tool windows and borderless popups.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/pvcontrols.h"
#include "platform/pvdialogs.h"

class TFormWindow;

enum TFormBorderStyle : uint8_t { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TPosition : uint8_t { poDesigned, poScreenCenter, poOwnerFormCenter };
enum TCloseAction : uint8_t { caNone, caHide, caFree, caMinimize };

// A window: a dialog built in code, a tool window or a drop-down. Its
// input reaches the handlers (IpvxInputHandler) after the window's own
// controls had their turn; a self-drawn form (the drop-downs) also paints
// itself through Paint.
class TForm : public TComponent, public IpvxInputHandler {
public:
  explicit TForm(TComponent* AOwner = nullptr);
  ~TForm() override;

  TNativeWidget* Widget() const;

  std::string Caption() const;
  void SetCaption(const std::string& Value);
  int32_t ClientWidth() const;
  int32_t ClientHeight() const;
  void SetClientSize(int32_t AWidth, int32_t AHeight);
  void SetMinSize(int32_t AWidth, int32_t AHeight);
  TRect BoundsRect() const;
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle Value);
  TPosition Position = poDesigned;
  // A borderless window that closes when it loses the activation (the
  // drop-downs).
  void SetPopup(bool Value);
  bool IsPopup() const { return FPopup; }
  // Centres the window on the screen (or its owner form).
  void Centre();

  // Runs the form modally; returns the modal result (mrCancel when the
  // window is closed otherwise). When the run ends OnClose is asked as for
  // Close: caFree frees the form once the caller has read its results
  // (after the current event).
  int32_t ShowModal();
  bool InModal() const { return FInModal; }
  int32_t ModalResult() const { return FModalResult; }
  // A result other than mrNone ends a modal run.
  void SetModalResult(int32_t Value);
  void Show();
  void Hide();
  // Asks OnCloseQuery, then OnClose decides: hide (default) or free. The
  // main form (pvxSetMainForm) instead ends the event loop (hidden, never
  // freed here) unless OnClose answers caNone.
  void Close();
  bool Visible() const;

  // Painted through Paint instead of as a plain dialog.
  bool SelfDrawn() const { return FSelfDrawn; }
  void SetSelfDrawn(bool Value);
  // The window's font; FontChanged gives it to the window and to every
  // control on it that sets no font of its own.
  TFont& Font() { return FFont; }
  void FontChanged();
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  // The cursor over the window (a cursor code), and its tooltip: the hint
  // shows only while AShow is on.
  void SetCursor(int32_t Value);
  void SetHint(const std::string& AHint, bool AShow);
  void Invalidate();
  void InvalidateRect(const TRect& R);
  TPoint ClientToScreen(TPoint P) const;
  TPoint ScreenToClient(TPoint P) const;
  // The window as it shows, painted into a bitmap (pictures, tests).
  void PaintTo(TBitmap* ABitmap);
  // Runs OnResize.
  void Resize() override;
  // A self-drawn form that does not draw itself shows its colour.
  void Paint(TCanvas* ACanvas) override;

  // Posted and sent private messages, as for controls.
  void PostMessage(uint32_t AMsg, intptr_t AWParam = 0, intptr_t ALParam = 0);
  intptr_t SendMessage(uint32_t AMsg, intptr_t AWParam = 0, intptr_t ALParam = 0);
  virtual void WndProc(TMessage& Message);

  TNotifyEvent OnShow;
  TNotifyEvent OnResize;
  // The window lost the activation (a drop-down closes then).
  TNotifyEvent OnDeactivate;
  std::function<void(TObject* Sender, bool& CanClose)> OnCloseQuery;
  std::function<void(TObject* Sender, TCloseAction& Action)> OnClose;
  // Freed forms tell their owner's code: it clears its reference here.
  TNotifyEvent OnDestroy;

private:
  friend class TFormWindow;
  bool QueryClose();
  void ApplyFlags();
  // Frees the form after the current event.
  void Release();

  std::unique_ptr<TFormWindow> FWindow;
  std::shared_ptr<bool> FAlive;
  TFormBorderStyle FBorderStyle = bsSizeable;
  bool FPopup = false;
  bool FSelfDrawn = false;
  TFont FFont;
  TColor FColor = clBtnFace;
  bool FInModal = false;
  bool FClosing = false;
  bool FInClose = false;  // its close handler runs
  int32_t FModalResult = mrNone;
};

// The application's main form: the event loop (pvxRunEventLoop) runs until
// it closes or is freed, and then returns 0. Nil: none, and the loop ends
// when the last window closes.
void pvxSetMainForm(TForm* AForm);
TForm* pvxMainForm();
// True once the main form closed or was freed (also before the loop ran,
// from a modal run of its start-up), until the next pvxSetMainForm: the
// loop then returns at once.
bool pvxMainFormClosed();

// A dialog with OK and Cancel built in code, centred with a dialog border.
// The content area is the form minus a button row at the bottom.
class TButtonDialog : public TForm {
public:
  TButtonDialog(TComponent* AOwner, const std::string& ACaption, int32_t AClientWidth, int32_t AClientHeight);
  TNativeWidget* Content() const { return FContent; }

private:
  TNativeWidget* FContent;
};
