// The slice layout document: the "slice" element with the script, the slice
// fields, the four regions, the selection and the options, and on request
// the cube's groups, the filters and the charts. Older documents and the
// byte form are read in pvxoldlayouts.cpp.
#include <cstring>

#include "cube/pvxcube.h"
#include "cube/pvxfilters.h"
#include "foundation/pvxxml.h"
#include "rtl/dateutils.h"
#include "rtl/streams.h"
#include "rtl/sysutils.h"
#include "slice/pvxchartsmanager.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"

namespace {

const TpvxChangesInSlice LoadChanges{chs_FiltersChanged, chs_CapXAxis, chs_CapYAxis, chs_Load};

}  // namespace

template <class F>
void TpvxSlice::LoadInBracket(F&& AReader) {
  StartChange();
  // The bracket closes on every way out so the slice keeps working.
  TScopeExit stop([&] { StopChange(LoadChanges); });
  // A half-read layout is worse than none: the slice goes back to the
  // cleared state the reader started from. The reader's error is the one
  // the caller hears of, also when clearing or the recalculation fails
  // after it.
  TScopeExit clearHalfRead([&] { Clear(); });
  Clear();
  // A reference kept by a load that failed before its recalculation is
  // not this layout's.
  FXAxisContainer->ForgetLoadedSortReference();
  FYAxisContainer->ForgetLoadedSortReference();
  AReader();
  clearHalfRead.Dismiss();
}

// ------------------------------------------------------------------ saving

void TpvxSlice::SaveToXML(TpvxXMLDocument* ADoc, TpvxItemsForStoreWithSlice AStoreItems) {
  TpvxXMLItem* root = ADoc->Root();
  root->Clear();
  root->SetName("slice");
  root->SetIntProp("version", 2);
  root->SetProp("timestamp", DateTimeToStr(Now()));
  TpvxXMLItem* script = root->Add("Script");
  script->SetProp("ScriptLanguage", GetScriptLanguage());
  TStrings* lines = GetScript();
  script->SetProp("Code", lines ? lines->Text() : std::string());
  FSliceFields->SaveToXML(root->Add());
  FPageContainer->SaveToXML(root->Add());
  FXAxisContainer->SaveToXML(root->Add());
  FYAxisContainer->SaveToXML(root->Add());
  FMeasuresContainer->SaveToXML(root->Add());
  TpvxXMLItem* selection = root->Add("selection");
  selection->SetIntProp("col", FSelectedCol);
  selection->SetIntProp("row", FSelectedRow);
  selection->SetIntProp("measure", FSelectedMeasure);
  TpvxXMLItem* options = root->Add("options");
  options->SetBoolProp("HideColZeros", FHideColZeros);
  options->SetBoolProp("HideRowZeros", FHideRowZeros);
  if (AStoreItems.Contains(pvxiss_Groups) && FCube) FCube->SaveGroupsToXMLItem(root->Add(), false);
  if (AStoreItems.Contains(pvxiss_Filters) && FFilterManager) FFilterManager->SaveToXMLItem(root->Add());
  if (AStoreItems.Contains(pvxiss_Charts)) FChartsManager->SaveToXMLItem(root->Add());
}

void TpvxSlice::SaveToStream(TStream* ASliceStream, TpvxItemsForStoreWithSlice AStoreItems) {
  TpvxXMLDocument doc;
  doc.SetAutoIndent(true);
  SaveToXML(&doc, AStoreItems);
  doc.SaveToStream(ASliceStream);
}

void TpvxSlice::SaveToFile(const std::string& AFileName, TpvxItemsForStoreWithSlice AStoreItems) {
  SaveFileAtomically(AFileName, [&](TStream* AOut) { SaveToStream(AOut, AStoreItems); });
}

// ----------------------------------------------------------------- loading

bool TpvxSlice::LoadFromFile(const std::string& AFileName) {
  TFileStream stream(AFileName, fmOpenRead | fmShareDenyWrite);
  return LoadFromStream(&stream);
}

bool TpvxSlice::LoadFromStream(TStream* ASliceStream) {
  uint8_t head[2] = {0, 0};
  if (ASliceStream->Read(head, 2) < 2) return false;
  // The loading flag is up while a reader runs, whatever way it ends.
  FLoading = true;
  TScopeExit loaded([&] { FLoading = false; });
  bool xml = head[0] == '<' && head[1] == '?';
  if (xml) {
    ASliceStream->Seek(-2, soCurrent);
  } else if (head[0] == 0xEF && head[1] == 0xBB) {
    // A UTF-8 byte-order mark: the XML form saved by a text editor, not a
    // byte layout of version 0xBBEF.
    uint8_t third = 0;
    if (ASliceStream->Read(&third, 1) == 1 && third == 0xBF)
      xml = true;
    else
      ASliceStream->Seek(-1, soCurrent);
  }
  if (xml) {
    TpvxXMLDocument doc;
    doc.LoadFromStream(ASliceStream);
    return LoadFromXML(&doc);
  }
  const uint16_t version = static_cast<uint16_t>(head[0] | (head[1] << 8));
  LoadInBracket([&] { ReadByteLayout(ASliceStream, version); });
  return true;
}

bool TpvxSlice::LoadFromXML(TpvxXMLDocument* ADoc) {
  TpvxXMLItem* root = ADoc->Root();
  if (!root || root->Name() != "slice") return false;
  LoadInBracket([&] {
    if (root->PropExists("version") && root->GetIntProp("version") >= 2)
      ReadLayoutItems(root);
    else
      ReadVersion1Layout(root);
  });
  return true;
}

void TpvxSlice::ReadSelection(TpvxXMLItem* AItem) {
  FSelectedCol = AItem->GetIntProp("col");
  FSelectedRow = AItem->GetIntProp("row");
  FSelectedMeasure = AItem->GetIntProp("measure");
  FSelectedColAdditionalTotal = -1;
  FSelectedRowAdditionalTotal = -1;
}

void TpvxSlice::ReadLayoutItems(TpvxXMLItem* ARoot) {
  for (int i = 0; i < ARoot->Count(); ++i) {
    TpvxXMLItem* child = ARoot->GetItems(i);
    const std::string& name = child->Name();
    if (name == "selection") {
      ReadSelection(child);
    } else if (name == "page_fields") {
      FPageContainer->LoadFromXML(child);
    } else if (name == "xaxis_fields") {
      FXAxisContainer->LoadFromXML(child);
    } else if (name == "yaxis_fields") {
      FYAxisContainer->LoadFromXML(child);
    } else if (name == "measure_fields") {
      FMeasuresContainer->LoadFromXML(child);
    } else if (name == "fields") {
      FSliceFields->LoadFromXML(child);
    } else if (name == "options") {
      SetHideColZeros(child->GetBoolProp("HideColZeros"));
      SetHideRowZeros(child->GetBoolProp("HideRowZeros"));
    } else if (name == "Script") {
      SetScriptLanguage(child->GetProp("ScriptLanguage"));
      if (TStrings* lines = GetScript()) lines->SetText(child->GetProp("Code"));
    } else if (name == "groups") {
      if (FCube) FCube->LoadGroupsFromXMLItem(child, true);
    } else if (name == "filters") {
      if (FFilterManager) {
        // One pass over the records for the whole element, not one per
        // value it lists (thousands for a field of order numbers).
        FFilterManager->StartChangeExt();
        TScopeExit stop([&] { FFilterManager->StopChangeExt({}, -1); });
        FFilterManager->LoadFromXMLItem(child);
      }
    } else if (name == "charts") {
      FChartsManager->LoadFromXMLItem(child);
    }
  }
}
