#include "demo/pvdemosnapshot.h"

#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "demo/pvdemodata.h"
#include "demo/pvdemoform.h"
#include "platform/pvapplication.h"
#include "platform/pvbitmap.h"
#include "platform/pvdialogs.h"
#include "rtl/exceptions.h"
#include "rtl/sysutils.h"

namespace fs = std::filesystem;

namespace {

// Answers every dialog without a person: folders with the sample folder,
// messages with OK (their texts go to the console).
class TSnapshotDialogs : public IpvxDialogService {
public:
  explicit TSnapshotDialogs(std::string AFolder) : FFolder(std::move(AFolder)) {}
  // False stands for a cancelled dialog, here and in the file and colour dialogs below.
  bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
  int32_t MessageDlg(const std::string& AMessage, TMsgDlgType, uint32_t) override {
    std::printf("message: %s\n", AMessage.c_str());
    return mrOk;
  }
  void ShowMessage(const std::string& AMessage) override { std::printf("message: %s\n", AMessage.c_str()); }
  // Gives the sample folder, so the pictures do not depend on the folders of the machine.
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

// Removes the sample folder however the pictures end.
struct TRemoveFolder {
  std::string Path;
  ~TRemoveFolder() {
    std::error_code ec;
    // The form with an error code does not throw when removal fails, which matters in a destructor
    // that may run while another error is on its way.
    if (!Path.empty()) fs::remove_all(Path, ec);
  }
};

}  // namespace

std::string pvDemoMakeSampleFolder() {
  // A fresh folder only this user may enter, under a name nobody can
  // guess: nothing placed in the temporary folder beforehand is written
  // through.
  std::string pattern = (fs::temp_directory_path() / "pivora_demo_folder_XXXXXX").string();
  // mkdtemp writes the final name over the six X characters, so the string itself must be writable
  // and holds the real path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr)
    throw EFCreateError("Unable to create a folder in " + fs::temp_directory_path().string());
  const fs::path dir(pattern);
  fs::create_directory(dir / "Reports");
  fs::create_directory(dir / "Archive");
  const char* files[] = {"budget.txt", "notes.md", "summary.csv"};
  int n = 1;
  for (const char* f : files) {
    // O_EXCL makes this fail if the name already exists. A file that cannot be created is left out
    // and the others still follow.
    const int fd = ::open((dir / f).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    // The sizes differ so that a listing has something to compare: 700, 1400 and 2100 bytes when
    // all three files open.
    const std::string text(static_cast<size_t>(n++ * 700), 'x');
    const ssize_t w = ::write(fd, text.data(), text.size());
    (void)w;
    ::close(fd);
  }
  return dir.string();
}

bool pvDemoWriteSnapshots(const std::string& AFolder) {
  fs::create_directories(AFolder);
  const std::string data = pvDemoDataPath();
  // Existing demo data is used again; it is generated when the configuration file is missing.
  if (!fs::exists(data + pvDemoConfigFileName())) pvDemoGenerateData(data);
  // Declared before the dialogs and the form, so it is destroyed after them and the folder is
  // there as long as they may use it.
  const TRemoveFolder sampleFolder{pvDemoMakeSampleFolder()};
  const std::string& sample = sampleFolder.Path;
  TSnapshotDialogs dialogs(sample);
  // Has to be in place before the form exists, or a question during its start would wait for a
  // person.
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
      // Lets pending events, such as those of the page change, be handled before the form is
      // painted.
      for (int i = 0; i < 3; ++i) pvxProcessEvents();
      TBitmap b;
      form.PaintTo(&b);
      char name[16];
      // The number rises with each picture tried, giving names such as 01_orders.png. An example
      // that is not found takes no number, so later ones move up.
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
      TTreeNode* n = form.FindNode(ACaption);
      if (n == nullptr) {
        std::fprintf(stderr, "no example \"%s\"\n", ACaption.c_str());
        ok = false;
        return false;
      }
      form.SelectNode(n);
      return true;
    };
    // One picture: the example to open, the file name, the page to show, and an optional step that
    // runs between opening and painting.
    struct TShot {
      const char* Caption;
      const char* Name;
      int32_t Page;
      std::function<void()> Then;
    };
    // The order sets the file numbers, so a row put in the middle renumbers those after it. An
    // example appears twice where two of its pages are shown.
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
        {"Orders in batches", "batches", 0,
         [&] {
           form.Button3Click();
           form.Button4Click();
           form.Button5Click();
         }},
        {"Orders by year", "years", 0,
         [&] {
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
      // Without its node there is nothing new to show, and painting now would repeat the previous
      // example under a wrong name.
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
    // The save stands first in the condition; the other way round, an earlier failure would keep
    // this picture from being written.
    ok = b.SaveToFile(path) && ok;
    std::printf("%s\n", path.c_str());
  }
  return ok;
}
