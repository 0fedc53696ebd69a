/*
 * Keeps one process-wide list of named formatting routines and applies them to values. AddFormat
 * adds or updates an entry, FindFormat turns a name into an index, and GetFormat turns that index
 * into an entry the list still owns.
 */
#include "foundation/pvxcustomformat.h"

#include "rtl/exceptions.h"
#include "rtl/singleton.h"

TpvxCustomFormat::TpvxCustomFormat(std::string AName, std::string ACaption, TpvxFormatData AFormatData,
                                   std::string ADecSeparator)
    : FName(std::move(AName)),
      FCaption(std::move(ACaption)),
      FFormatData(std::move(AFormatData)),
      FDecSeparator(std::move(ADecSeparator)) {}

std::string TpvxCustomFormat::FormatData(const Variant& AValue, const std::string& ADecSeparator) const {
  // Calling an empty std::function would throw std::bad_function_call, so this test comes first.
  if (!FFormatData) return VarToStr(AValue);
  return FFormatData(AValue, ADecSeparator);
}

TpvxCustomFormats::~TpvxCustomFormats() {
  for (TpvxCustomFormat*& f : FList) FreeAndNil(f);
  FList.clear();
}

int TpvxCustomFormats::AddFormat(const std::string& AName, const std::string& ACaption, TpvxFormatData AFormatData,
                                 const std::string& ADecSeparator) {
  const int i = FindFormat(AName);
  if (i >= 0) {
    // Updating in place keeps the index and the object's address, so pointers obtained from
    // GetFormat stay valid and no name occurs twice.
    TpvxCustomFormat* f = FList[static_cast<size_t>(i)];
    f->FFormatData = std::move(AFormatData);
    f->FCaption = ACaption;
    f->FDecSeparator = ADecSeparator;
    return i;
  }
  FList.push_back(new TpvxCustomFormat(AName, ACaption, std::move(AFormatData), ADecSeparator));
  return GetCount() - 1;
}

int TpvxCustomFormats::FindFormat(const std::string& AName) const {
  for (size_t i = 0; i < FList.size(); ++i)
    if (FList[i]->FName == AName) return static_cast<int>(i);
  return -1;
}

TpvxCustomFormat* TpvxCustomFormats::GetFormat(int AIndex) const {
  // The check comes before the cast to size_t, which would turn the -1 of a failed FindFormat into
  // a huge index.
  if (AIndex < 0 || AIndex >= GetCount()) throw EListError("List index (" + std::to_string(AIndex) + ") out of bounds");
  return FList[static_cast<size_t>(AIndex)];
}

namespace {
TSingleton<TpvxCustomFormats> gCustomFormats;
}

TpvxCustomFormats* pvCustomFormats() { return gCustomFormats.Get(); }

void pvFreeCustomFormats() { gCustomFormats.Free(); }
