/*
 * Builds the nine default formats around one shared date-part format and keeps them, with the
 * default row height and column width, in a process-wide store. DefaultFormatByType maps a data
 * type to one of these live objects. AssignTo copies settings into the objects another set already
 * has, so pointers to them hold until that set is destroyed. SetDefaults writes through the
 * formats, so they must exist before it runs.
 */
#include "foundation/pvxdefaultsettings.h"

#include "rtl/singleton.h"
#include "rtl/sysutils.h"

namespace {

void SetType(TpvxFormat* F, TpvxFormatKind Kind, const std::string& FormatStr) {
  TpvxTypeFormat* t = F->TypeFormat();
  t->SetKind(Kind);
  t->SetFormatStr(FormatStr);
  // The separator is copied from the locale at this moment; a later locale change needs another
  // SetDefaults to show here.
  t->SetDecSeparator(std::string(1, FormatSettings().DecimalSeparator));
}

TSingleton<TpvxDefaultSettingsStore> gStore;

}  // namespace

TpvxDefaultFormat::TpvxDefaultFormat() : FDatePathFormat(new TpvxDatePathFormat()) {
  // Holds the addresses of the pointer fields, so the loop below can fill the fields themselves.
  TpvxFormat** all[] = {&FDateFormat,    &FDateTimeFormat, &FTimeFormat, &FFloatFormat,  &FCurrencyFormat,
                        &FIntegerFormat, &FBooleanFormat,  &FTextFormat, &FPercentFormat};
  // Changing a default format notifies nobody.
  FDatePathFormat->OnChange = [](TObject*) {};
  // ShareDatePathFormat deletes the date-part object each new format made for itself and points it
  // at the shared one.
  for (TpvxFormat** f : all) {
    *f = new TpvxFormat(nullptr);
    (*f)->ShareDatePathFormat(FDatePathFormat);
  }
  SetDefaults();
  // Replaces the handler the TpvxFormat constructor installed, so editing a type format no longer
  // reaches that format's own OnChange.
  for (TpvxFormat** f : all) (*f)->TypeFormat()->OnChange = [](TObject*) {};
}

TpvxDefaultFormat::~TpvxDefaultFormat() {
  for (TpvxFormat* f : {FDateFormat, FDateTimeFormat, FTimeFormat, FFloatFormat, FCurrencyFormat, FIntegerFormat,
                        FBooleanFormat, FTextFormat, FPercentFormat})
    delete f;  // none of them owns the shared date-path format
  delete FDatePathFormat;
}

void TpvxDefaultFormat::SetDefaults() {
  const TFormatSettings& fs = FormatSettings();
  SetType(FDateFormat, fkDateTime, fs.ShortDateFormat);
  SetType(FTimeFormat, fkDateTime, fs.ShortTimeFormat);
  SetType(FDateTimeFormat, fkDateTime, fs.ShortDateFormat);
  SetType(FFloatFormat, fkNumeric, "%2.2n");
  SetType(FCurrencyFormat, fkNumeric, "%2.2m");
  SetType(FIntegerFormat, fkNumeric, "%g");
  // The text for False stands before the comma and the text for True after it, the order in which
  // FormatDataTo splits them.
  SetType(FBooleanFormat, fkBoolean, "False,True");
  SetType(FTextFormat, fkText, "");
  SetType(FPercentFormat, fkNumeric, "%2.2n");
}

TpvxFormat* TpvxDefaultFormat::DefaultFormatByType(TpvxDataType ADataType) const {
  switch (ADataType) {
    case pvdt_DateTime: return FDateTimeFormat;
    case pvdt_Date: return FDateFormat;
    case pvdt_Time: return FTimeFormat;
    case pvdt_Integer:
    case pvdt_Byte:
    case pvdt_Word:
    case pvdt_SmallInteger:
    case pvdt_LargeInteger: return FIntegerFormat;
    case pvdt_Double:
    case pvdt_BCD: return FFloatFormat;
    case pvdt_Currency: return FCurrencyFormat;
    case pvdt_Boolean: return FBooleanFormat;
    default: return FTextFormat;
  }
}

void TpvxDefaultFormat::AssignTo(TPersistent* Dest) {
  // Only the type formats are copied one by one: assigning whole TpvxFormat objects would copy the
  // shared date-part format nine times, where the last line copies it once.
  if (auto* d = dynamic_cast<TpvxDefaultFormat*>(Dest)) {
    d->FDateFormat->TypeFormat()->Assign(FDateFormat->TypeFormat());
    d->FDateTimeFormat->TypeFormat()->Assign(FDateTimeFormat->TypeFormat());
    d->FTimeFormat->TypeFormat()->Assign(FTimeFormat->TypeFormat());
    d->FFloatFormat->TypeFormat()->Assign(FFloatFormat->TypeFormat());
    d->FCurrencyFormat->TypeFormat()->Assign(FCurrencyFormat->TypeFormat());
    d->FIntegerFormat->TypeFormat()->Assign(FIntegerFormat->TypeFormat());
    d->FBooleanFormat->TypeFormat()->Assign(FBooleanFormat->TypeFormat());
    d->FTextFormat->TypeFormat()->Assign(FTextFormat->TypeFormat());
    d->FPercentFormat->TypeFormat()->Assign(FPercentFormat->TypeFormat());
    d->FDatePathFormat->Assign(FDatePathFormat);
    return;
  }
  TPersistent::AssignTo(Dest);
}

TpvxDefaultSettingsStore::TpvxDefaultSettingsStore() : FFormat(new TpvxDefaultFormat()) { SetDefaults(); }

TpvxDefaultSettingsStore::~TpvxDefaultSettingsStore() { delete FFormat; }

void TpvxDefaultSettingsStore::SetDefaults() {
  FFormat->SetDefaults();
  FRowHeight = 18;
  FColWidth = 100;
}

TpvxDefaultSettingsStore* pvDefaultSettingsStore() { return gStore.Get(); }

void pvFreeDefaultSettingsStore() { gStore.Free(); }
