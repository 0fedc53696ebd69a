#include "foundation/pvxinterpreter.h"

#include "rtl/locale_compare.h"

namespace {
// Never destroyed: host objects freed during shutdown still report here.
TpvxScriptingFactory& Factory() {
  static auto* f = new TpvxScriptingFactory;
  return *f;
}
}  // namespace

void TpvxInterpreterStub::SetScript(TStrings* AScript) {
  if (AScript != &FScript) FScript.Assign(AScript);
}

TCommonScriptItems::TCommonScriptItems() = default;

TCommonScriptItems::~TCommonScriptItems() {
  pvxScriptObjectFreed(this);
  ClearItems();
}

int32_t TCommonScriptItems::IndexOf(const std::string& AString) {
  // Scripts mostly spell a name as it was cached: the byte comparison
  // answers those without the locale. The cache holds no two names equal
  // ignoring case, so the first pass cannot pass over an earlier match.
  for (int i = 0; i < FItems.Count(); ++i)
    if (FItems[i] == AString) return i;
  for (int i = 0; i < FItems.Count(); ++i)
    if (AnsiSameText(FItems[i], AString)) return i;
  return -1;
}

void TCommonScriptItems::ClearItems() {
  // The last first, so an item that refers to an earlier one never sees it gone.
  for (int i = FItems.Count() - 1; i >= 0; --i) FItems.Delete(i);
}

void TCommonScriptItems::SetCurrentCell(bool ABaseAxisIsX, int16_t AXLevelCount, int16_t AYLevelCount,
                                        int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                                        int32_t AIndexInSecondLevel, int16_t ABaseAdditionalTotalIndex,
                                        int16_t ASecondAdditionalTotalIndex) {
  FBaseLevel = ABaseLevel;
  FSecondLevel = ASecondLevel;
  FIndexInBaseLevel = AIndexInBaseLevel;
  FIndexInSecondLevel = AIndexInSecondLevel;
  FBaseAdditionalTotalIndex = ABaseAdditionalTotalIndex;
  FSecondAdditionalTotalIndex = ASecondAdditionalTotalIndex;
  if (ABaseAxisIsX) {
    FXLevel = ABaseLevel;
    FIndexInXLevel = AIndexInBaseLevel;
    FYLevel = ASecondLevel;
    FIndexInYLevel = AIndexInSecondLevel;
  } else {
    FXLevel = ASecondLevel;
    FIndexInXLevel = AIndexInSecondLevel;
    FYLevel = ABaseLevel;
    FIndexInYLevel = AIndexInBaseLevel;
  }
  // The grand total (-1) is a total even on an axis without fields.
  FTotalOnX = FXLevel < 0 || FXLevel < AXLevelCount - 1;
  FTotalOnY = FYLevel < 0 || FYLevel < AYLevelCount - 1;
  FRow = 0;
  FCol = 0;
}

TpvxCustomObject::~TpvxCustomObject() { pvxScriptObjectFreed(this); }

void pvxSetScriptingFactory(TpvxScriptingFactory AFactory) { Factory() = std::move(AFactory); }

IpvInterpreterRef CreateInterpreter(TComponent* AOwner) {
  if (Factory().CreateInterpreter) return Factory().CreateInterpreter(AOwner);
  return std::make_shared<TpvxInterpreterStub>();
}

TCommonScriptItems* CreateDimensions(TComponent* ASlice) {
  if (Factory().CreateDimensions) return Factory().CreateDimensions(ASlice);
  return new TCommonScriptItems();
}

TCommonScriptItems* CreateMeasures(TComponent* ASlice) {
  if (Factory().CreateMeasures) return Factory().CreateMeasures(ASlice);
  return new TCommonScriptItems();
}

TpvxCustomObject* CreateCustomObject(TComponent* ASlice) {
  if (Factory().CreateCustomObject) return Factory().CreateCustomObject(ASlice);
  return new TpvxCustomObject();
}

void pvxScriptObjectFreed(TObject* AObject) {
  if (Factory().ObjectFreed) Factory().ObjectFreed(AObject);
}
