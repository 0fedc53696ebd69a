// Renders the style editors into PNG files, offscreen, so a person can look
// at them: the style editor dialog over a gradient style with bold italic
// text, and over a style with nothing to fill; the styles editor over the
// pivot grid's styles.
//   pv_styles_picture [folder]
#include <QByteArray>
#include <QtGlobal>

#include <cstdio>
#include <string>

#include "editors/pvxstyleeditorframe.h"
#include "editors/pvxstyleseditor.h"
#include "platform/pvapplication.h"
#include "platform/pvbitmap.h"
#include "views/pvxslicegrid.h"

namespace {

bool Save(TForm& AForm, const std::string& APath) {
  TBitmap b;
  AForm.PaintTo(&b);
  if (!b.SaveToFile(APath)) {
    std::fprintf(stderr, "cannot write %s\n", APath.c_str());
    return false;
  }
  std::printf("wrote %s\n", APath.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  pvxStartPlatform(argc, argv);
  const std::string folder = argc > 1 ? argv[1] : ".";
  bool ok = true;
  {
    TpvxCustomThemeStyle style;
    style.Update(clSkyBlue, clWhite, clNavy, tgdVerticalCenter, false);
    TpvxFont font = style.Font();
    font.SetStyle(fsBold | fsItalic);
    style.SetFont(font);
    TpvxStyleEditForm form(&style);
    ok = Save(form, folder + "/style_editor_gradient.png") && ok;
  }
  {
    TpvxCustomThemeStyle style;
    TpvxStyleEditForm form(&style);
    ok = Save(form, folder + "/style_editor_none.png") && ok;
  }
  {
    TpvxSliceGrid grid;
    TpvxStylesEditorDialog dialog;
    dialog.SetStyles(grid.Styles());
    dialog.lbStyles->SetItemIndex(gsHeaderCells);
    dialog.lbStylesClick();
    ok = Save(dialog, folder + "/styles_editor.png") && ok;
  }
  return ok ? 0 : 1;
}
