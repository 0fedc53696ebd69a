// Renders the option forms of the five export filters into PNG files,
// offscreen, every page of each: the Excel form (General, Information,
// Protection), the OpenDocument, XML and HTML forms over a pivot of the
// orders sample and the dBASE form over its rows. Each filter builds its
// form as it does for the user; the form is pictured instead of shown.
//   pv_export_picture [folder]
#include <cstdio>
#include <string>

#include "cube/pvxcube.h"
#include "editors/pvxexportdialogs.h"
#include "export/filters/pvxexportbiff.h"
#include "export/filters/pvxexportdbf.h"
#include "export/filters/pvxexporthtml.h"
#include "export/filters/pvxexportodf.h"
#include "export/filters/pvxexportxml.h"
#include "tools/gui/pv_picture.h"

namespace {

// Pictures each page of the form it is handed, then cancels.
class TPictureDialogs : public IpvxExportDialogs {
public:
  TPictureDialogs(std::string AFolder, std::string AName) : FFolder(std::move(AFolder)), FName(std::move(AName)) {}
  TModalResult ShowOptions(TpvxExportOptionsForm& AForm) override {
    TpvxExportOptionsDialog form(nullptr, AForm);
    const int32_t pages = form.Pages != nullptr ? form.Pages->PageCount() : 1;
    for (int32_t p = 0; p < pages; ++p) {
      if (form.Pages != nullptr) form.Pages->SetActivePageIndex(p);
      const std::string suffix = pages > 1 ? "_" + std::to_string(p + 1) : std::string();
      Ok = pvxSavePicture(form, FFolder + "/export_" + FName + suffix + ".png") && Ok;
    }
    return mrCancel;
  }
  bool ExecuteSave(TpvxSaveDialogSettings&) override { return false; }
  bool Ok = true;

private:
  std::string FFolder, FName;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = pvxStartPicture(argc, argv);
  TpvxCube cube;
  if (!pvxOpenOrdersPicture(cube)) return 1;
  TpvxSlice slice;
  pvxLayOutOrdersPicture(slice, cube);

  bool ok = true;
  auto picture = [&](TpvxCustomExportFilter& AFilter, const std::string& AName, bool APivot) {
    TPictureDialogs dialogs(folder, AName);
    AFilter.SetDialogs(&dialogs);
    if (APivot)
      AFilter.SetSlice(&slice);
    else
      AFilter.SetCube(&cube);
    AFilter.PerformExport();
    ok = dialogs.Ok && ok;
  };
  TpvxBIFFExport xls(TpvxCustomExportFilter::TNoRegister{});
  xls.Title = "Orders by region";
  xls.Author = "Pivora";
  picture(xls, "excel", true);
  TpvxODSExport ods(TpvxCustomExportFilter::TNoRegister{});
  picture(ods, "ods", true);
  TpvxXMLExport xml(TpvxCustomExportFilter::TNoRegister{});
  picture(xml, "xml", true);
  TpvxHTMLExport html(TpvxCustomExportFilter::TNoRegister{});
  picture(html, "html", true);
  TpvxDBFExport dbf(TpvxCustomExportFilter::TNoRegister{});
  picture(dbf, "dbf", false);
  return ok ? 0 : 1;
}
