// The standard dialogs behind one replaceable service: input boxes,
// messages with buttons, folder choice and the open and save file
// dialogs. The GUI uses Qt's dialogs; tests install a scripted service
// that answers from a list and logs what was asked.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/pvxutils.h"
#include "rtl/types.h"

enum TMsgDlgType : uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons of a message, as a set.
constexpr uint32_t mbYes = 0x1;
constexpr uint32_t mbNo = 0x2;
constexpr uint32_t mbOK = 0x4;
constexpr uint32_t mbCancel = 0x8;
constexpr uint32_t mbAbort = 0x10;
constexpr uint32_t mbRetry = 0x20;
constexpr uint32_t mbIgnore = 0x40;
constexpr uint32_t mbYesNo = mbYes | mbNo;
constexpr uint32_t mbYesNoCancel = mbYes | mbNo | mbCancel;
constexpr uint32_t mbOKCancel = mbOK | mbCancel;

struct TFileDialogOptions {
  std::string Title;
  // Pairs of description and patterns: "Cube files (*.mdc)|*.mdc|All files|*".
  std::string Filter;
  int32_t FilterIndex = 1;  // from 1
  // Added (without its dot) to a chosen name that has no extension.
  std::string DefaultExt;
  std::string InitialDir;
  // In: the proposed name; out: the chosen file.
  std::string FileName;
  // Save: ask before replacing an existing file.
  bool OverwritePrompt = false;
};

class IpvxDialogService {
public:
  virtual ~IpvxDialogService() = default;
  // False when cancelled; AValue holds the proposal and receives the text.
  virtual bool InputQuery(const std::string& ACaption, const std::string& APrompt, std::string& AValue) = 0;
  // The modal result of the button pressed.
  virtual int32_t MessageDlg(const std::string& AMessage, TMsgDlgType AType, uint32_t AButtons) = 0;
  virtual void ShowMessage(const std::string& AMessage) = 0;
  virtual bool SelectDirectory(const std::string& ACaption, const std::string& ARoot, std::string& ADirectory) = 0;
  virtual bool OpenFile(TFileDialogOptions& AOptions) = 0;
  // Applies the default extension and the overwrite prompt (through this
  // service's MessageDlg) to the chosen name.
  virtual bool SaveFile(TFileDialogOptions& AOptions) = 0;
  // Any colour, starting from AColor (a plain RGB colour word); False when
  // cancelled, AColor unchanged then.
  virtual bool ChooseColor(TColor& AColor) = 0;
};

// The service in use; nil restores Qt's dialogs. The caller keeps
// ownership of what it sets.
IpvxDialogService* pvxDialogs();
void pvxSetDialogService(IpvxDialogService* AService);

// The default extension and the overwrite question of a save dialog,
// applied to AOptions.FileName after the user chose it: False when the
// user declined to replace the file.
bool pvxFinishSaveFileName(IpvxDialogService* AService, TFileDialogOptions& AOptions);

// The most characters (code points) a message shows: a message box lays
// its text out in time growing with its length (1.3 MB took a minute), and
// no screen shows more. A longer text (a script's message, an error that
// quotes one) is cut to its first cMessageTextMax - 1 characters and an
// ellipsis, as captions are on the screen (cShownTextMax).
constexpr int32_t cMessageTextMax = 4000;
std::string pvxMessageText(std::string_view AText);

// Routes the cube's messages to the dialog service's ShowMessage, cut to
// cMessageTextMax characters.
void pvxRouteMessagesToDialogs();

// Answers dialogs from a script, in order, and logs every question.
class TScriptedDialogService : public IpvxDialogService {
public:
  struct TAnswer {
    bool Accept = true;       // False: the user cancels
    int32_t Result = mrOk;    // MessageDlg
    std::string Text;         // InputQuery text, directory or file name
    int32_t FilterIndex = 0;  // file dialogs: the filter chosen (from 1); 0 keeps the proposed one
    TColor Color = 0;         // ChooseColor
  };
  struct TQuestion {
    std::string Kind;  // InputQuery, MessageDlg, ShowMessage, SelectDirectory, OpenFile, SaveFile, ChooseColor
    std::string Text;  // prompt, message or title
    uint32_t Buttons = 0;
    TMsgDlgType Type = mtCustom;
  };

  void Answer(TAnswer A) { FAnswers.push_back(std::move(A)); }
  void AnswerText(const std::string& AText) { Answer({true, mrOk, AText}); }
  // A file chosen with the filter at AFilterIndex (from 1).
  void AnswerFile(const std::string& AFileName, int32_t AFilterIndex) { Answer({true, mrOk, AFileName, AFilterIndex}); }
  void AnswerResult(int32_t AResult) { Answer({true, AResult, {}}); }
  void AnswerCancel() { Answer({false, mrCancel, {}}); }
  void AnswerColor(TColor AColor) { Answer({true, mrOk, {}, 0, AColor}); }
  const std::vector<TQuestion>& Questions() const { return FQuestions; }
  size_t Pending() const { return FAnswers.size(); }

  bool InputQuery(const std::string& ACaption, const std::string& APrompt, std::string& AValue) override;
  int32_t MessageDlg(const std::string& AMessage, TMsgDlgType AType, uint32_t AButtons) override;
  void ShowMessage(const std::string& AMessage) override;
  bool SelectDirectory(const std::string& ACaption, const std::string& ARoot, std::string& ADirectory) override;
  bool OpenFile(TFileDialogOptions& AOptions) override;
  bool SaveFile(TFileDialogOptions& AOptions) override;
  bool ChooseColor(TColor& AColor) override;

private:
  // The next answer; a question the script did not expect is cancelled.
  TAnswer Next(TQuestion Q);

  std::deque<TAnswer> FAnswers;
  std::vector<TQuestion> FQuestions;
};

// Installs a service for the life of the object and restores the one
// before (tests).
class TDialogServiceScope {
public:
  explicit TDialogServiceScope(IpvxDialogService* AService) : FOld(pvxDialogs()) { pvxSetDialogService(AService); }
  ~TDialogServiceScope() { pvxSetDialogService(FOld); }
  TDialogServiceScope(const TDialogServiceScope&) = delete;
  TDialogServiceScope& operator=(const TDialogServiceScope&) = delete;

private:
  IpvxDialogService* FOld;
};
