/*
 * Reads the flat rows of a cube for export and turns numbers, titles and fonts into what the
 * writers put in their documents. A sheet row becomes a record, the record and a column give the
 * index of a distinct value, and that index leads to the value, its caption or a text made by the
 * writer. Each of the three is cached per column under one shared byte budget; once it is spent,
 * results are made anew on each call and handed out from scratch members. The number functions
 * need no locale: they reduce a double to its shortest round-trip digits and lay those out in
 * fixed or exponent form.
 */
#include "export/filters/pvxexportrows.h"

#include "cube/pvxcube.h"
#include "cube/pvxcubefields.h"
#include "cube/pvxsourceholder.h"
#include "export/filters/pvxcustomexport.h"
#include "export/styles/pvxthemestyles.h"
#include "rtl/exceptions.h"
#include "rtl/unicode.h"

#include <algorithm>
#include <charconv>
#include <cmath>

TpvxExportCubeRows::TpvxExportCubeRows(TpvxCustomExportFilter* AFilter) : FFilter(AFilter) {
  TpvxCube* cube = AFilter->Cube();
  if (cube != nullptr) {
    FHolder = cube->SourceHolder();
    FRecords = FHolder->RecordsCount();
  }
  TpvxCubeDataColumns* cols = AFilter->DoGetCubeCols();
  const int32_t n = cols->GetVisibleCount();
  FCols.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    PpvxCubeDataColumn c = cols->GetVisItem(i);
    // Columns without a field are skipped, so the ACol of the other methods counts the entries of
    // FCols and can be lower than the position among the visible columns.
    if (c == nullptr || c->Field == nullptr) continue;
    TCol col;
    col.Field = c->Field;
    col.DataType = c->Field->DataType();
    FCols.push_back(std::move(col));
  }
  const int32_t rows = AFilter->DoGetCubeRowCount();
  FRowCount = rows > 0 ? rows : 0;
}

int32_t TpvxExportCubeRows::Record(int32_t ARow) {
  const int32_t rec = FFilter->DoGetCubeRowIndex(ARow);
  // The count was taken at construction; a record outside it must stop the export here, before it
  // is used to look up values.
  if (rec < 0 || rec >= FRecords)
    throw EListError("Export row " + std::to_string(ARow) + " maps to record " + std::to_string(rec) +
                     ", which the cube does not hold");
  return rec;
}

// Records with equal values in a column share an index, which is why the caches are keyed by it.
// Value and Caption take a negative index as no value.
int32_t TpvxExportCubeRows::ValueIndex(int32_t ARecord, int32_t ACol) const {
  return FHolder->GetUniqueValueIndex(ARecord, FCols[static_cast<size_t>(ACol)].Field);
}

// Every byte the cache takes counts against its budget: the slots of each
// distinct value and the room its lists reserve, not only what they hold.
int32_t* TpvxExportCubeRows::Slot(std::vector<int32_t>& ASlots, size_t AIndex) {
  if (AIndex < ASlots.size()) return &ASlots[AIndex];
  // Grows by half beyond the index asked for, so rising indexes do not reallocate each time: index
  // 100 gives 100 + 1 + 50 = 151 slots. Only capacity not yet charged is asked of the budget, and
  // a refusal returns nil with the slots unchanged.
  const size_t size = AIndex + 1 + AIndex / 2;
  if (size > ASlots.capacity()) {
    if (!Keep((size - ASlots.capacity()) * sizeof(int32_t))) return nullptr;
    ASlots.reserve(size);
  }
  ASlots.resize(size, kNotMade);
  return &ASlots[AIndex];
}

bool TpvxExportCubeRows::Keep(size_t ABytes) {
  // A refused request leaves the count as it was, so a smaller one can still fit later.
  if (FKept + ABytes > FBudget) return false;
  FKept += ABytes;
  return true;
}

template <class T>
bool TpvxExportCubeRows::KeepOneMore(std::vector<T>& AList, size_t ABytes) {
  size_t room = 0;
  // A full list doubles, starting from 8 entries: at 8 of 8 it charges and reserves 8 more. The
  // push_back that follows then never reallocates on its own, which would escape the budget.
  if (AList.size() == AList.capacity()) room = (AList.capacity() > 0 ? AList.capacity() : 8) * sizeof(T);
  if (!Keep(room + ABytes)) return false;
  if (room > 0) AList.reserve(AList.capacity() + room / sizeof(T));
  return true;
}

namespace {

// The heap bytes of a text besides its own object: none for a short one.
size_t TextBytes(const std::string& S) { return S.size() < 16 ? 0 : S.size() + 1; }

}  // namespace

// The result is a list element or the scratch FValue. Either can change when the next value is
// fetched, so use or copy it before then.
const Variant& TpvxExportCubeRows::Value(int32_t ACol, int32_t AIndex) {
  if (AIndex < 0) return FEmpty;
  TCol& c = FCols[static_cast<size_t>(ACol)];
  int32_t* at = Slot(c.ValueAt, static_cast<size_t>(AIndex));
  if (at != nullptr && *at >= 0) return c.Values[static_cast<size_t>(*at)];
  FValue = c.Field->GetValueAsVariantAtIndex(AIndex);
  if (at == nullptr || !KeepOneMore(c.Values, FValue.VType() == varString ? TextBytes(VarToStr(FValue)) : 0))
    return FValue;
  *at = static_cast<int32_t>(c.Values.size());
  c.Values.push_back(FValue);
  return c.Values.back();
}

const std::string& TpvxExportCubeRows::Caption(int32_t ACol, int32_t AIndex) {
  if (AIndex < 0) return FNoText;
  TCol& c = FCols[static_cast<size_t>(ACol)];
  int32_t* at = Slot(c.CaptionAt, static_cast<size_t>(AIndex));
  if (at != nullptr && *at >= 0) return c.Captions[static_cast<size_t>(*at)];
  FCaption = c.Field->GetCaptionValueAtIndex(AIndex);
  if (at == nullptr || !KeepOneMore(c.Captions, TextBytes(FCaption))) return FCaption;
  *at = static_cast<int32_t>(c.Captions.size());
  c.Captions.push_back(FCaption);
  return c.Captions.back();
}

const std::string* TpvxExportCubeRows::Text(int32_t ACol, int32_t AIndex) {
  TCol& c = FCols[static_cast<size_t>(ACol)];
  // Shifted by one so that index -1, no value, has a slot too: the maker may have a text for empty
  // cells. Index 4 uses slot 5.
  const size_t index = static_cast<size_t>(AIndex + 1);
  const int32_t* at = Slot(c.TextAt, index);
  if (at != nullptr && *at >= 0) return &c.Texts[static_cast<size_t>(*at)];
  if (at != nullptr && *at == kLeftOut) return nullptr;
  FText.clear();
  // The maker may ask for values and captions, which may grow their
  // lists but not this one: the slot is looked up again afterwards.
  const bool made = FMaker && FMaker(ACol, AIndex, FText);
  int32_t* slot = at != nullptr ? &c.TextAt[index] : nullptr;
  if (!made) {
    // Remembers that the maker declined, so it is not asked again for this value. Nil therefore
    // means no text, while an empty text comes back as a pointer.
    if (slot != nullptr) *slot = kLeftOut;
    return nullptr;
  }
  if (slot == nullptr || !KeepOneMore(c.Texts, TextBytes(FText))) return &FText;
  *slot = static_cast<int32_t>(c.Texts.size());
  c.Texts.push_back(FText);
  return &c.Texts.back();
}

bool pvxIsNumericVarType(TVarType AType) {
  // The runtime's numbers, less unsigned 64-bit ones: the writers have
  // never written those as numbers.
  return (VarTypeIsOrdinal(AType) && AType != varUInt64) || VarTypeIsFloat(AType);
}

std::string pvxExportFloatText(const Variant& V, const TFormatSettings& ANumbers) {
  // A single keeps the digits it holds, as its variant text does.
  return V.VType() == varSingle ? VarToStr(V, ANumbers) : FloatToStr(V.AsDouble(), ANumbers);
}

// The value is 0.DIGITS times ten to the power Point: 0.00125 prints as 1.25e-03, giving digits
// 125 and Point -2. Zero and non-finite numbers return without digits.
TpvxShortestDecimal pvxShortestDecimal(double D) {
  TpvxShortestDecimal r;
  r.Negative = std::signbit(D);
  if (D == 0 || !std::isfinite(D)) return r;
  // The scientific form of the shortest round trip: "d.ddde-XX".
  char buf[40];
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(D), std::chars_format::scientific);
  const char* p = buf;
  for (; p < res.ptr && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9' && r.Count < 17) r.Digits[r.Count++] = *p;
  int exp = 0;
  // from_chars accepts a minus but no plus sign, so a plus is stepped over.
  if (p < res.ptr) std::from_chars(p + 1 + (p[1] == '+'), res.ptr, exp);
  while (r.Count > 1 && r.Digits[r.Count - 1] == '0') --r.Count;
  r.Point = exp + 1;
  return r;
}

namespace {

// Integers a double holds one by one: written with every digit.
constexpr double kWholeLimit = 9007199254740992.0;  // 2^53

bool WriteWhole(double D, std::string& AOut) {
  // The negated comparison also turns away NaN, and the range check must precede the cast to an
  // integer. Negative zero comes out as 0.
  if (!(std::fabs(D) <= kWholeLimit) || D != std::trunc(D)) return false;
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(D));
  AOut.assign(buf, r.ptr);
  return true;
}

// The digits of S from place AFrom to ATo (exclusive), zeros past its end.
void AppendDigits(std::string& AOut, const TpvxShortestDecimal& S, int AFrom, int ATo) {
  for (int i = AFrom; i < ATo; ++i) AOut += i >= 0 && i < S.Count ? S.Digits[i] : '0';
}

std::string FixedLayout(const TpvxShortestDecimal& S, int ADecimals) {
  std::string out;
  if (S.Negative) out += '-';
  if (S.Point <= 0)
    out += '0';
  else
    AppendDigits(out, S, 0, S.Point);
  // ADecimals is a minimum and nothing is rounded: 12.5 with three gives 12.500, 0.00125 with none
  // keeps all five places.
  const int decimals = std::max(ADecimals, S.Count - S.Point);
  if (decimals > 0) {
    out += '.';
    AppendDigits(out, S, S.Point, S.Point + decimals);
  }
  return out;
}

}  // namespace

std::string pvxExportValueText(double D) {
  std::string out;
  // Whole numbers go first, since one of 16 digits has Point 16 and would otherwise get the
  // exponent form.
  if (WriteWhole(D, out)) return out;
  const TpvxShortestDecimal s = pvxShortestDecimal(D);
  // The general conversion's choice between the fixed and the exponent
  // form, so numbers of 15 digits or fewer read as they always have.
  if (s.Point <= 15 && s.Point >= -3) return FixedLayout(s, 0);
  if (s.Negative) out += '-';
  out += s.Digits[0];
  if (s.Count > 1) {
    out += '.';
    out.append(s.Digits + 1, static_cast<size_t>(s.Count - 1));
  }
  out += 'E';
  out += std::to_string(s.Point - 1);
  return out;
}

// Widening a single directly would expose its binary tail, 0.1 becoming 0.10000000149011612. Going
// through its shortest text gives the double 0.1 instead.
double pvxExportNumberOf(const Variant& V) {
  if (V.VType() != varSingle) return V.AsDouble();
  const float f = V.AsSingle();
  if (!std::isfinite(f)) return f;
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  double d = 0;
  std::from_chars(buf, r.ptr, d);
  return d;
}

std::string pvxExportValueText(const Variant& V) {
  switch (V.VType()) {
    case varSingle:
    case varDouble:
    case varCurrency: return pvxExportValueText(pvxExportNumberOf(V));
    default: return VarToStr(V, pvxExportDotSettings());
  }
}

std::string pvxExportFixedValueText(double D, int ADecimals) {
  std::string out;
  if (ADecimals <= 0 && WriteWhole(D, out)) return out;
  // A fresh record is laid out because pvxShortestDecimal would carry over the sign of a negative
  // zero.
  if (D == 0) return FixedLayout(TpvxShortestDecimal{}, ADecimals);
  return FixedLayout(pvxShortestDecimal(D), ADecimals);
}

const TFormatSettings& pvxExportDotSettings() {
  static const TFormatSettings fs = TFormatSettings::Invariant();
  return fs;
}

// Tests the first byte left out: for "aé" (three bytes) and a limit of 2 that is the second byte
// of é, so the result is 1.
size_t pvUtf8Prefix(std::string_view S, size_t AMax) {
  if (S.size() <= AMax) return S.size();
  size_t n = AMax;
  // Step back over continuation bytes to the start of the cut character.
  while (n > 0 && (static_cast<uint8_t>(S[n]) & 0xC0) == 0x80) --n;
  return n;
}

std::string pvxSheetName(const std::string& ATitle) {
  std::u16string w = UTF8ToUTF16(ATitle);
  std::u16string clean;
  for (char16_t c : w) {
    if (c < 32 || c == u'[' || c == u']' || c == u':' || c == u'*' || c == u'?' || c == u'/' || c == u'\\') continue;
    clean += c;
  }
  while (!clean.empty() && clean.front() == u'\'') clean.erase(clean.begin());
  // The limit counts UTF-16 units, not characters. Trailing apostrophes are removed only after the
  // cut, which can bring one to the end.
  if (clean.size() > 31) {
    size_t n = 31;
    if (clean[n - 1] >= 0xD800 && clean[n - 1] <= 0xDBFF) --n;  // keep a surrogate pair whole
    clean.resize(n);
  }
  while (!clean.empty() && clean.back() == u'\'') clean.pop_back();
  return clean.empty() ? std::string("Sheet") : UTF16ToUTF8(clean);
}

std::string pvxExportFontName(const TpvxFont& AFont) {
  return AFont.Name().empty() || AFont.Name() == "default" ? std::string("Arial") : AFont.Name();
}

// A positive point size wins over the height, whose sign is ignored. The conversion drops
// fractions: at 96 pixels per inch a height of -13 gives 9 points.
int32_t pvxExportFontPoints(const TpvxFont& AFont) {
  if (AFont.Size() > 0) return AFont.Size();
  if (AFont.Height() != 0)
    return (AFont.Height() < 0 ? -AFont.Height() : AFont.Height()) * 72 / TpvxFont::PixelsPerInch;
  return 10;
}

// The style's own text colour goes before its font's. The default colour counts as unset, so
// callers need to test for pvclNone only.
int32_t pvxExportTextColor(const TpvxCustomThemeStyle* AStyle) {
  if (AStyle == nullptr) return pvclNone;
  auto unset = [](TColor C) { return C == pvclNone || C == pvclDefault; };
  if (!unset(AStyle->TextColor())) return AStyle->TextColor();
  if (!unset(AStyle->Font().Color())) return AStyle->Font().Color();
  return pvclNone;
}
