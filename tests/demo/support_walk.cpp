/*
 * Stands in for the export dialogs while the object lives, accepting each form and naming each
 * file, then reinstates the previous handler.
 */
#include "tests/demo/support_walk.h"

#include "export/filters/pvxcustomexport.h"

struct TWalkExportDialogs::TImpl : public IpvxExportDialogs {
  std::string Folder;
  std::vector<std::string> Forms;
  IpvxExportDialogs* Before = nullptr;
  int32_t Count = 0;
  TModalResult ShowOptions(TpvxExportOptionsForm& AForm) override {
    Forms.push_back(AForm.Caption);
    return mrOk;
  }
  bool ExecuteSave(TpvxSaveDialogSettings& ADialog) override {
    // The folder must end in a separator: "out/" gives "out/export1" plus the extension, then
    // "out/export2".
    ADialog.FileName = Folder + "export" + std::to_string(++Count) + ADialog.DefaultExt;
    return true;
  }
};

TWalkExportDialogs::TWalkExportDialogs(const std::string& AFolder) : FImpl(std::make_unique<TImpl>()) {
  FImpl->Folder = AFolder;
  FImpl->Before = pvxGetExportDialogs();
  pvxSetExportDialogs(FImpl.get());
}

// Runs before FImpl is freed; nested objects must end in reverse order.
TWalkExportDialogs::~TWalkExportDialogs() { pvxSetExportDialogs(FImpl->Before); }

const std::vector<std::string>& TWalkExportDialogs::Forms() const { return FImpl->Forms; }
