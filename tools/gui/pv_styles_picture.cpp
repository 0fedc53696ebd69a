// Renders the style editors into PNG files, offscreen, so a person can look
// at them: the style editor dialog over a gradient style with bold italic
// text, and over a style with nothing to fill; the styles editor over the
// pivot grid's styles; the continuous highlight frame in each of its kinds
// (the icon set with five icons too).
//   pv_styles_picture [folder]
#include <algorithm>
#include <cstdio>
#include <string>

#include "editors/pvxcontinuoushighlightframe.h"
#include "editors/pvxstyleeditorframe.h"
#include "editors/pvxstyleseditor.h"
#include "platform/pvbitmap.h"
#include "tools/gui/pv_picture.h"
#include "views/pvxslicegrid.h"

int main(int argc, char** argv) {
  const std::string folder = pvxStartPicture(argc, argv);
  bool ok = true;
  {
    TpvxCustomThemeStyle style;
    style.Update(clSkyBlue, clWhite, clNavy, tgdVerticalCenter, false);
    TpvxFont font = style.Font();
    font.SetStyle(fsBold | fsItalic);
    style.SetFont(font);
    TpvxStyleEditForm form(&style);
    ok = pvxSavePicture(form, folder + "/style_editor_gradient.png") && ok;
  }
  {
    TpvxCustomThemeStyle style;
    TpvxStyleEditForm form(&style);
    ok = pvxSavePicture(form, folder + "/style_editor_none.png") && ok;
  }
  {
    TpvxSliceGrid grid;
    TpvxStylesEditorDialog dialog;
    dialog.SetStyles(grid.Styles());
    dialog.lbStyles->SetItemIndex(gsHeaderCells);
    dialog.lbStylesClick();
    ok = pvxSavePicture(dialog, folder + "/styles_editor.png") && ok;
  }
  {
    const char* names[] = {"two", "three", "bar", "icons"};
    for (int k = 0; k <= chkIconSet + 1; ++k) {
      TForm host;
      auto* frame = new TpvxContinuousHighlightEditorFrame(&host);
      frame->SetParent(&host);
      frame->SetBounds(6, 6, frame->Width(), frame->Height());
      frame->Prepare();
      frame->Rule()->SetKind(static_cast<TpvxContinuousHighlightKind>(std::min<int>(k, chkIconSet)));
      if (k > chkIconSet) frame->cbIconSet->SetItemIndex(15);
      host.SetClientSize(frame->Width() + 12, frame->Height() + 12);
      const std::string name = k > chkIconSet ? "icons5" : names[k];
      ok = pvxSavePicture(host, folder + "/continuous_frame_" + name + ".png") && ok;
    }
  }
  return ok ? 0 : 1;
}
