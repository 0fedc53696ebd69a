// Renders the drop-downs into PNG files, offscreen, so a person can look
// at them: a tree of check boxes with a footer, buttons and a size grip,
// and a long list with a scroll bar, in each paint style.
//   pv_popups_picture [folder]
#include <QByteArray>
#include <QtGlobal>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/pvapplication.h"
#include "platform/pvbitmap.h"
#include "views/pvxpopupwindow.h"

namespace {

bool Save(TBitmap& B, const std::string& APath) {
  if (!B.SaveToFile(APath)) {
    std::fprintf(stderr, "cannot write %s\n", APath.c_str());
    return false;
  }
  std::printf("wrote %s\n", APath.c_str());
  return true;
}

std::unique_ptr<TpvxCustomNodePopup> TreePopup(TpvxPaintStyle AStyle) {
  auto popup = std::make_unique<TpvxCustomNodePopup>(nullptr);
  auto p = std::make_unique<TpvxTextTreeProvider>();
  p->Kind = nkCheck;
  PpvxTreeNode europe = p->Add(nullptr, "Europe");
  PpvxTreeNode fr = p->Add(europe, "France");
  p->Add(fr, "Paris");
  p->Add(fr, "Lyon");
  PpvxTreeNode de = p->Add(europe, "Germany");
  p->Add(de, "Berlin");
  p->Add(nullptr, "Asia");
  PpvxTreeNode am = p->Add(nullptr, "America");
  p->Add(am, "Canada");
  p->Add(am, "Mexico");
  TpvxTextTreeProvider* prov = p.get();
  popup->SetDataProvider(std::move(p));
  prov->SetNodeExpanded(europe, true);
  prov->SetNodeExpanded(fr, true);
  prov->SetNodeExpanded(am, true);
  prov->SetAllNodeState(cbChecked);
  prov->SetNodeState(de, cbGrayed);
  prov->SetNodeState(am, cbUnchecked);
  popup->SetPaintStyle(AStyle);
  popup->SetOptions({pwoShowFooter, pwoAllowResize});
  for (int i = 0; i < 3; ++i) popup->AddFooterButton()->ImageIndex = i;
  popup->FooterControls()[2]->AnchorToLeft = false;
  popup->SetClientSize(220, 230);
  return popup;
}

}  // namespace

int main(int argc, char** argv) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  pvxStartPlatform(argc, argv);
  const std::string folder = argc > 1 ? argv[1] : ".";
  bool ok = true;
  const char* names[4] = {"default", "standard", "flat", "xp"};
  for (int st = 0; st < 4; ++st) {
    auto tree = TreePopup(static_cast<TpvxPaintStyle>(st));
    std::string key = "l";
    tree->KeyPress(key);
    key = "y";
    tree->KeyPress(key);
    TBitmap b;
    tree->PaintTo(&b);
    ok = Save(b, folder + "/popup_tree_" + names[st] + ".png") && ok;
  }
  // A long list: scroll bar, radio buttons, scrolled to the middle.
  TpvxCustomNodePopup list(nullptr);
  auto p = std::make_unique<TpvxTextTreeProvider>();
  p->Kind = nkRadio;
  for (int i = 0; i < 100000; ++i) p->Add(nullptr, "Value " + std::to_string(i));
  TpvxTextTreeProvider* prov = p.get();
  list.SetDataProvider(std::move(p));
  list.SetOptions({pwoShowFooter, pwoAllowResize});
  list.AddFooterButton()->ImageIndex = 4;
  list.PopupAt(TPoint(0, 0));
  list.SetFocusedNode(prov->GetVisibleByIndex(50003));
  prov->SetNodeState(prov->GetVisibleByIndex(50001), cbChecked);
  TBitmap b;
  list.PaintTo(&b);
  ok = Save(b, folder + "/popup_list.png") && ok;
  return ok ? 0 : 1;
}
