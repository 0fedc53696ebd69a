// Renders the style editors into PNG files, offscreen, so a person can look
// at them: the style editor dialog over a gradient style with bold italic
// text, and over a style with nothing to fill.
//   pv_styles_picture [folder]
#include <QByteArray>
#include <QtGlobal>

#include <cstdio>
#include <string>

#include "editors/pvxstyleeditorframe.h"
#include "platform/pvapplication.h"
#include "platform/pvbitmap.h"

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
  return ok ? 0 : 1;
}
