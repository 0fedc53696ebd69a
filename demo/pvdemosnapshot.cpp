#include "demo/pvdemosnapshot.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

#include "demo/pvdemodata.h"
#include "demo/pvdemoform.h"
#include "platform/pvapplication.h"
#include "platform/pvbitmap.h"
#include "platform/pvdialogs.h"
#include "rtl/sysutils.h"

namespace fs = std::filesystem;

namespace {

// Answers every dialog without a person: folders with the sample folder,
// messages with OK (their texts go to the console).
class TSnapshotDialogs : public IpvxDialogService {
public:
  explicit TSnapshotDialogs(std::string AFolder) : FFolder(std::move(AFolder)) {}
  bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
  int32_t MessageDlg(const std::string& AMessage, TMsgDlgType, uint32_t) override {
    std::printf("message: %s\n", AMessage.c_str());
    return mrOk;
  }
  void ShowMessage(const std::string& AMessage) override { std::printf("message: %s\n", AMessage.c_str()); }
  bool SelectDirectory(const std::string&, const std::string&, std::string& ADirectory) override {
    ADirectory = FFolder;
    return true;
  }
  bool OpenFile(TFileDialogOptions&) override { return false; }
  bool SaveFile(TFileDialogOptions&) override { return false; }
  bool ChooseColor(TColor&) override { return false; }

private:
  std::string FFolder;
};

// A small folder to list: two subfolders and a few files.
std::string MakeSampleFolder() {
  const fs::path dir = fs::temp_directory_path() / ("pivora_demo_folder_" + std::to_string(::getpid()));
  fs::create_directories(dir / "Reports");
  fs::create_directories(dir / "Archive");
  const char* files[] = {"budget.txt", "notes.md", "summary.csv"};
  int n = 1;
  for (const char* f : files) std::ofstream(dir / f) << std::string(static_cast<size_t>(n++ * 700), 'x');
  return dir.string();
}

}  // namespace

bool pvDemoWriteSnapshots(const std::string& AFolder) {
  fs::create_directories(AFolder);
  const std::string data = pvDemoDataPath();
  if (!fs::exists(data + pvDemoConfigFileName())) pvDemoGenerateData(data);
  const std::string sample = MakeSampleFolder();
  TSnapshotDialogs dialogs(sample);
  TDialogServiceScope scope(&dialogs);

  bool ok = true;
  {
    TMainForm form(data);
    form.SetClientSize(1200, 640);
    form.FormCreate();
    form.Show();
    form.FormShow();
    int shot = 0;
    auto picture = [&](const std::string& AName, int32_t APage) {
      form.Pages->SetActivePageIndex(APage);
      for (int i = 0; i < 3; ++i) pvxProcessEvents();
      TBitmap b;
      form.PaintTo(&b);
      char name[16];
      std::snprintf(name, sizeof name, "%02d_", ++shot);
      const std::string path = (fs::path(AFolder) / (name + AName + ".png")).string();
      if (!b.SaveToFile(path)) {
        std::fprintf(stderr, "could not write %s\n", path.c_str());
        ok = false;
      } else {
        std::printf("%s\n", path.c_str());
      }
    };
    auto open = [&](const std::string& ACaption) {
      QTreeWidgetItem* n = form.FindNode(ACaption);
      if (n == nullptr) {
        std::fprintf(stderr, "no example \"%s\"\n", ACaption.c_str());
        ok = false;
        return false;
      }
      form.SelectNode(n);
      return true;
    };
    struct TShot {
      const char* Caption;
      const char* Name;
      int32_t Page;
      std::function<void()> Then;
    };
    const TShot shots[] = {
        {"Orders 2019-2024", "orders", 0, nullptr},
        {"Several aggregates", "aggregates", 0, nullptr},
        {"Highlight rules", "highlights", 0, nullptr},
        {"Chart", "chart_grid", 0, nullptr},
        {"Chart", "chart", 1, nullptr},
        {"Calculated measure", "script_measure", 0, nullptr},
        {"Page fields", "page_fields", 0, nullptr},
        {"Custom painting", "custom_painting", 0, nullptr},
        {"Custom painting", "custom_painting_chart", 1, nullptr},
        {"Orders in batches", "batches", 0, [&] {
           form.Button3Click();
           form.Button4Click();
           form.Button5Click();
         }},
        {"Orders by year", "years", 0, [&] {
           form.Button3Click();
           form.Button4Click();
         }},
        {"Folder listing", "folder", 0, nullptr},
        {"Calendar", "calendar", 0, nullptr},
        {"Calendar", "calendar_records", 2, nullptr},
        {"Damaged file", "damaged", 0, nullptr},
        {"Orders 2019-2024", "notes", 3, nullptr},
    };
    for (const TShot& s : shots) {
      if (!open(s.Caption)) continue;
      if (s.Then) s.Then();
      picture(s.Name, s.Page);
    }
  }
  {
    TDemoAboutBox about;
    about.Show();
    for (int i = 0; i < 3; ++i) pvxProcessEvents();
    TBitmap b;
    about.PaintTo(&b);
    const std::string path = (fs::path(AFolder) / "about.png").string();
    ok = b.SaveToFile(path) && ok;
    std::printf("%s\n", path.c_str());
  }
  std::error_code ec;
  fs::remove_all(sample, ec);
  return ok;
}
