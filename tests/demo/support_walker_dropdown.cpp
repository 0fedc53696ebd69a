// A field's filter drop-down judged by the walker's own clicks
// (support_walker_steps.h).
#include <map>

#include "foundation/pvxres.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "tests/demo/support_walker_steps.h"

namespace walk {

// Takes the field's captions and pass flags as they stand before any click; FPass then follows the
// clicks while FBefore stays as the state Cancel returns to. An early return leaves the lists
// empty but sets FWhy, and Closed stops on that before it touches FField, so a null field is never
// read there.
TWalkFilterDropDown::TWalkFilterDropDown(TWalkState& AState, TpvxSliceField* AField) : W(AState), FField(AField) {
  if (FField == nullptr || FField->Slice() == nullptr) {
    Off("a drop-down without a field");
    return;
  }
  if (FField->GetHasGroups()) {
    Off("a field with groups");
    return;
  }
  FAuto = FField->Slice()->AutoUVFilter();
  FSingle = FField->GetUVFilterType() == uvft_Single;
  const int32_t n = FField->GetUVCount();
  std::map<std::string, int32_t> count;
  for (int32_t uv = 0; uv < n; ++uv) {
    FCaptions.push_back(FField->GetUVCaption(uv));
    ++count[FCaptions.back()];
    FBefore.push_back(FSingle ? FField->GetUVSingleIndex() == uv : FField->GetUVFilterOf(uv));
  }
  // Clicks arrive as captions, so only a caption held by exactly one value can name it. With
  // values "A", "B", "A" the map gets just "B" -> 1, and a click on "A" takes the drop-down out of
  // the check.
  for (int32_t uv = 0; uv < n; ++uv)
    if (count[FCaptions[static_cast<size_t>(uv)]] == 1) FByCaption[FCaptions[static_cast<size_t>(uv)]] = uv;
  FPass = FBefore;
}

void TWalkFilterDropDown::Off(const std::string& AWhy) {
  // The first reason is kept, as later ones may only follow from it.
  if (FWhy.empty()) FWhy = AWhy;
}

// -1 also means that Off has been called, so callers just return; any other result is a valid
// index into FPass.
int32_t TWalkFilterDropDown::ValueOf(const std::string& AText) {
  const auto it = FByCaption.find(AText);
  if (it == FByCaption.end()) Off("a caption that is not one value's");
  return it == FByCaption.end() ? -1 : it->second;
}

void TWalkFilterDropDown::Toggle(const std::string& AText, bool AOn) {
  const int32_t uv = ValueOf(AText);
  if (uv < 0) return;
  if (!FSingle) {
    FPass[static_cast<size_t>(uv)] = AOn;
    return;
  }
  // One value passes: a click on another makes it the one (on the one
  // that passes it changes nothing).
  Choose(AText);
}

void TWalkFilterDropDown::Choose(const std::string& AText) {
  const int32_t uv = ValueOf(AText);
  if (uv < 0) return;
  if (!FSingle) return Off("a radio button of a field whose filter takes a set");
  // Exactly one flag ends up set, whatever was set before.
  for (size_t i = 0; i < FPass.size(); ++i) FPass[i] = static_cast<int32_t>(i) == uv;
}

void TWalkFilterDropDown::Footer(const std::string& AHint) {
  if (AHint == Res("sSelectAll")) {
    FPass.assign(FPass.size(), true);
  } else if (AHint == Res("sClearAll")) {
    FPass.assign(FPass.size(), false);
  } else if (AHint == Res("sInverse")) {
    for (size_t i = 0; i < FPass.size(); ++i) FPass[i] = !FPass[i];
  } else if (AHint == Res("sOkBtn")) {
    FClosed = true;
  } else if (AHint == Res("sCancelBtn")) {
    // Cancel leaves FPass alone; Closed picks between it and FBefore, since that depends on FAuto.
    FClosed = FCancelled = true;
  } else if (AHint != Res("sShowAvailable")) {
    Off("a footer button the walker does not model");
  }
}

// The arguments count only when no footer button has closed the drop-down already.
void TWalkFilterDropDown::Closed(bool ACancel, bool AOpen) {
  // Closed by its footer's OK or Cancel, by the walker, or else by the
  // program (a message shown by a recalculation).
  if (!FClosed) {
    if (!AOpen) Off("a drop-down closed by the program");
    FClosed = true;
    FCancelled = ACancel;
  }
  if (!FWhy.empty()) return W.LeftOut("filter drop-downs against the clicks: " + FWhy);
  // Cancel rolls the drop-down's changes back unless the slice filters
  // at once (then there is nothing to roll back).
  const std::vector<bool>& want = FCancelled && !FAuto ? FBefore : FPass;
  auto* slice = FField->Slice();
  bool gone = true;
  for (int32_t i = 0; slice != nullptr && i < slice->GetSliceFieldCount(); ++i)
    gone &= slice->GetSliceField(i) != FField;
  // The wanted flags and captions are indexed by the old value positions, so a changed value count
  // makes them unusable: the case is left out, not failed.
  if (gone || FField->GetUVCount() != static_cast<int32_t>(want.size()))
    return W.LeftOut("filter drop-downs against the clicks: the field was made anew");
  const bool single = FField->GetUVFilterType() == uvft_Single;
  for (int32_t uv = 0; uv < static_cast<int32_t>(want.size()); ++uv) {
    const bool pass = single ? FField->GetUVSingleIndex() == uv : FField->GetUVFilterOf(uv);
    // The first value that differs ends the comparison, so one drop-down gives at most one
    // message, and Checked is reached only when all values agree.
    if (pass != want[static_cast<size_t>(uv)]) {
      // Lists the values the clicks leave passing, for the message: two of them read "A", "B".
      std::string passing;
      for (int32_t i = 0; i < static_cast<int32_t>(want.size()); ++i)
        if (want[static_cast<size_t>(i)])
          passing += (passing.empty() ? "\"" : ", \"") + FCaptions[static_cast<size_t>(i)] + "\"";
      return W.Defer("after the drop-down of \"" + FField->GetFieldName() + "\" closed with " +
                     (FCancelled ? "Cancel" : "OK") + ", \"" + FCaptions[static_cast<size_t>(uv)] + "\" " +
                     (pass ? "passes" : "does not pass") + "; the clicks leave " +
                     (passing.empty() ? std::string("no value") : Shorten(passing, 200)) + " passing");
    }
  }
  W.Checked("filter drop-downs against the clicks");
}

}  // namespace walk
