// The process-wide registry of custom display formats: formatting routines
// the application registers under a name, which formats of kind fkCustom
// name in their format string.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtl/classes.h"
#include "rtl/variant.h"

// Formats a value with the given decimal separator.
using TpvxFormatData = std::function<std::string(const Variant& AValue, const std::string& ADecSeparator)>;

class TpvxCustomFormat : public TObject {
public:
  TpvxCustomFormat(std::string AName, std::string ACaption, TpvxFormatData AFormatData, std::string ADecSeparator);

  // Calls the routine with the caller's separator (the entry's own is not
  // used); an entry without a routine gives the plain text of the value.
  std::string FormatData(const Variant& AValue, const std::string& ADecSeparator) const;

  const std::string& Name() const { return FName; }
  const std::string& Caption() const { return FCaption; }
  void SetCaption(std::string Value) { FCaption = std::move(Value); }
  const std::string& DecSeparator() const { return FDecSeparator; }
  void SetDecSeparator(std::string Value) { FDecSeparator = std::move(Value); }

private:
  friend class TpvxCustomFormats;
  std::string FName;
  std::string FCaption;
  TpvxFormatData FFormatData;
  std::string FDecSeparator;
};

class TpvxCustomFormats : public TObject {
public:
  TpvxCustomFormats() = default;
  ~TpvxCustomFormats() override;

  // Appends a new entry, or updates the one with this exact name in place;
  // returns its index.
  int AddFormat(const std::string& AName, const std::string& ACaption, TpvxFormatData AFormatData,
                const std::string& ADecSeparator);
  // Index of the entry whose name equals AName exactly (case-sensitive), or -1.
  int FindFormat(const std::string& AName) const;
  int GetCount() const { return static_cast<int>(FList.size()); }
  int Count() const { return GetCount(); }
  TpvxCustomFormat* GetFormat(int AIndex) const;

private:
  std::vector<TpvxCustomFormat*> FList;
};

TpvxCustomFormats* pvCustomFormats();
// Frees the registry; a later pvCustomFormats() starts an empty one.
void pvFreeCustomFormats();
