#include "export/filters/pvxexportdbf.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>

#include "cube/pvxcubefields.h"
#include "export/filters/pvxexportrows.h"
#include "foundation/pvxres.h"
#include "foundation/pvxutils.h"
#include "rtl/dateutils.h"
#include "rtl/exceptions.h"
#include "rtl/format.h"
#include "rtl/sysutils.h"

TpvxDBFExport::TpvxDBFExport(TComponent* AOwner) : TpvxCustomExportFilter(AOwner) { Init(); }

TpvxDBFExport::TpvxDBFExport(TNoRegister) : TpvxCustomExportFilter(TNoRegister{}) { Init(); }

void TpvxDBFExport::Init() {
  SetFilterDesc(pvxGet(9111));
  SetDefaultExt(pvxGet(9103));
}

std::string TpvxDBFExport::GetDescription() const { return pvxGet(9102); }

TModalResult TpvxDBFExport::ShowModal() { return ShowOptionsAndSaveDialog(); }

void TpvxDBFExport::BuildOptionsForm(TpvxExportOptionsForm& AForm) {
  AForm.Caption = pvxGet(9101);
  AddCheck(AForm, "OpenCB", pvxGet(8706), FOpenAfterExport);
}

void TpvxDBFExport::ApplyOptionsForm(const TpvxExportOptionsForm& AForm) {
  ReadCheck(AForm, "OpenCB", FOpenAfterExport);
}

// A file that cannot be created is an error the caller hears about.
bool TpvxDBFExport::Start() { return OpenOutput(); }

void TpvxDBFExport::Finish() { FinishOutput(); }

int32_t TpvxDBFExport::GetDataTypeSize(TpvxDataType DataType) {
  switch (DataType) {
    case pvdt_Integer: return 11;
    case pvdt_Byte: return 3;
    case pvdt_Word: return 5;
    case pvdt_SmallInteger: return 6;
    case pvdt_LargeInteger: return 20;
    case pvdt_Double: return 18;
    case pvdt_Date: return 8;
    case pvdt_Boolean: return 1;
    default: return 254;
  }
}

int32_t TpvxDBFExport::GetDataTypeDigits(TpvxDataType DataType) { return DataType == pvdt_Double ? 8 : 0; }

char TpvxDBFExport::GetFieldType(TpvxDataType DataType) {
  switch (DataType) {
    case pvdt_Integer:
    case pvdt_Byte:
    case pvdt_Word:
    case pvdt_SmallInteger:
    case pvdt_LargeInteger:
    case pvdt_Double: return 'N';
    case pvdt_Date: return 'D';
    case pvdt_Boolean: return 'L';
    default: return 'C';
  }
}

std::vector<std::string> TpvxDBFExport::MakeFieldNames(const std::vector<std::string>& ANames) {
  constexpr size_t kMax = 10;
  std::vector<std::string> out;
  std::set<std::string> taken;
  for (const std::string& name : ANames) {
    std::string up = pvStrUpper(name);
    // A column without a name still needs one a reader can address.
    if (up.empty()) up = "FIELD";
    std::string n = up.substr(0, pvUtf8Prefix(up, kMax));
    for (int k = 1; taken.count(n) != 0; ++k) {
      const std::string suffix = "_" + std::to_string(k);
      n = up.substr(0, pvUtf8Prefix(up, kMax - suffix.size())) + suffix;
    }
    taken.insert(n);
    out.push_back(std::move(n));
  }
  return out;
}

namespace {

void PutLE(uint8_t* P, uint32_t V, int Bytes) {
  for (int i = 0; i < Bytes; ++i) P[i] = static_cast<uint8_t>(V >> (8 * i));
}

// Right-aligns Text in a field of Size bytes; the fields are sized so
// that every text fits.
void PutRight(char* Field, int32_t Size, std::string_view Text) {
  if (static_cast<int32_t>(Text.size()) > Size) throw EWriteError("A dBASE field is narrower than its value");
  std::memcpy(Field + Size - static_cast<int32_t>(Text.size()), Text.data(), Text.size());
}

// Rounds a fixed-point text with more than ADecimals decimals to that
// many, half away from zero; a value rounded to zero keeps no sign.
void RoundDecimals(std::string& AText, int32_t ADecimals) {
  const size_t dot = AText.find('.');
  if (dot == std::string::npos || AText.size() - dot - 1 <= static_cast<size_t>(ADecimals)) return;
  const bool up = AText[dot + 1 + static_cast<size_t>(ADecimals)] >= '5';
  AText.resize(ADecimals > 0 ? dot + 1 + static_cast<size_t>(ADecimals) : dot);
  for (size_t i = AText.size(); up;) {
    if (i == 0 || AText[i - 1] == '-') {
      AText.insert(i, 1, '1');
      break;
    }
    char& c = AText[--i];
    if (c == '.') continue;
    c = c == '9' ? '0' : static_cast<char>(c + 1);
    if (c != '0') break;
  }
  if (AText[0] == '-' && AText.find_first_not_of("-0.") == std::string::npos) AText.erase(0, 1);
}

// The text of a number field's value with at least ADecimals decimals:
// every digit of an integer, the shortest fixed-point text that reads
// back as the same double for a float. False for a value that is no
// finite number.
bool NumberFieldText(const Variant& V, int32_t ADecimals, std::string& AText) {
  char buf[32];
  const TVarType t = V.VType();
  double d = 0;
  if (t == varSmallint || t == varInteger || t == varShortInt || t == varInt64 || t == varByte || t == varWord ||
      t == varLongWord || t == varUInt64) {
    const bool isSigned = t == varSmallint || t == varInteger || t == varShortInt || t == varInt64;
    const auto r = isSigned ? std::to_chars(buf, buf + sizeof buf, V.AsInt64())
                            : std::to_chars(buf, buf + sizeof buf, V.AsUInt64());
    AText.assign(buf, r.ptr);
    if (ADecimals > 0) AText.append(1, '.').append(static_cast<size_t>(ADecimals), '0');
    return true;
  }
  if (t == varBoolean) {
    d = V.AsBoolean() ? -1 : 0;  // as the other writers write it
  } else if (t == varSingle || t == varDouble || t == varCurrency) {
    d = pvxExportNumberOf(V);
  } else {
    // Any other value counts when its text is a number as a whole.
    const std::string full = VarToStr(V, pvxExportDotSettings());
    const std::string_view text = TrimmedView(full);
    const auto r = std::from_chars(text.data(), text.data() + text.size(), d);
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
  }
  if (!std::isfinite(d)) return false;
  AText = pvxExportFixedValueText(d, ADecimals);
  return true;
}

void PutDate(char* Field, TDateTime D) {
  uint16_t y = 0, m = 0, d = 0;
  DecodeDate(D, y, m, d);
  if (y < 1 || y > 9999) return;  // no 8-digit form: left blank
  const unsigned digits[8] = {y / 1000u, y / 100u % 10, y / 10u % 10, y % 10u, m / 10u, m % 10u, d / 10u, d % 10u};
  for (int i = 0; i < 8; ++i) Field[i] = static_cast<char>('0' + digits[i]);
}

// The widest number field: as wide as the widest field of any kind.
constexpr int32_t kMaxNumberWidth = 254;

// A number field sized to the values of its rows: the most integer places
// (with the sign) and decimals any value's text needs.
struct TNumberField {
  int32_t Places = 0;
  int32_t Decimals = 0;
  int32_t Width() const { return Places + (Decimals > 0 ? Decimals + 1 : 0); }
  // The type's own length and decimals where there is room for them: a
  // value with 250 places keeps its digits rather than the decimals.
  void Widen(int32_t ALength, int32_t ADecimals) {
    Decimals = std::max(Decimals, std::min(ADecimals, kMaxNumberWidth - 1 - Places));
    Places = std::max(Places, ALength - (Decimals > 0 ? Decimals + 1 : 0));
  }
};

}  // namespace

// The fields grow to the values they hold, their decimals as far as the
// widest field has room: a value that needs more (5e-324 needs 324) is
// written rounded to the field's decimals. A value whose whole part no
// field can hold, or that is no finite number, stops the export before
// anything is written.
std::vector<int32_t> TpvxDBFExport::SizeFields(TpvxExportCubeRows& ARows, std::vector<int32_t>& ADecimals) {
  const int32_t n = ARows.ColCount();
  std::vector<int32_t> sizes(static_cast<size_t>(n));
  std::vector<TNumberField> numbers(static_cast<size_t>(n));
  std::vector<int32_t> numberCols;
  ADecimals.assign(static_cast<size_t>(n), 0);
  for (int32_t c = 0; c < n; ++c) {
    sizes[static_cast<size_t>(c)] = GetDataTypeSize(ARows.DataType(c));
    ADecimals[static_cast<size_t>(c)] = GetDataTypeDigits(ARows.DataType(c));
    if (GetFieldType(ARows.DataType(c)) == 'N') numberCols.push_back(c);
  }
  if (numberCols.empty()) return sizes;
  // Each distinct value is looked at once.
  std::vector<std::vector<bool>> seen(static_cast<size_t>(n));
  std::string text;
  for (int32_t r = 0; r < ARows.RowCount(); ++r) {
    const int32_t rec = ARows.Record(r);
    for (int32_t c : numberCols) {
      const int32_t idx = ARows.ValueIndex(rec, c);
      if (idx < 0) continue;
      std::vector<bool>& done = seen[static_cast<size_t>(c)];
      if (static_cast<size_t>(idx) >= done.size()) done.resize(static_cast<size_t>(idx) + 1 + idx / 2);
      if (done[static_cast<size_t>(idx)]) continue;
      done[static_cast<size_t>(idx)] = true;
      const Variant& v = ARows.Value(c, idx);
      if (v.IsEmptyOrNull()) continue;
      const size_t dot = NumberFieldText(v, 0, text) ? text.find('.') : std::string::npos;
      const int32_t places = static_cast<int32_t>(std::min(dot, text.size()));
      // The message names this value: only its own whole part can pass.
      if (text.empty() || places > kMaxNumberWidth)
        throw EWriteError(Format(pvxResources()->Get("sDBFNumberTooWide"),
                                 {VarToStr(v), ARows.Field(c)->CubeFieldName(), kMaxNumberWidth}));
      TNumberField& f = numbers[static_cast<size_t>(c)];
      f.Places = std::max(f.Places, places);
      if (dot != std::string::npos) f.Decimals = std::max(f.Decimals, static_cast<int32_t>(text.size() - dot - 1));
      text.clear();
    }
  }
  for (int32_t c : numberCols) {
    TNumberField& f = numbers[static_cast<size_t>(c)];
    f.Decimals = std::max(0, std::min(f.Decimals, kMaxNumberWidth - 1 - f.Places));
    f.Widen(sizes[static_cast<size_t>(c)], ADecimals[static_cast<size_t>(c)]);
    sizes[static_cast<size_t>(c)] = f.Width();
    ADecimals[static_cast<size_t>(c)] = f.Decimals;
  }
  return sizes;
}

void TpvxDBFExport::Run() {
  TpvxExportCubeRows rows(this);
  const int32_t n = rows.ColCount();
  std::vector<int32_t> decimals;
  const std::vector<int32_t> sizes = SizeFields(rows, decimals);
  std::vector<std::string> names;
  int64_t recSize = 1;
  for (int32_t c = 0; c < n; ++c) {
    recSize += sizes[static_cast<size_t>(c)];
    names.push_back(rows.Field(c)->CubeFieldName());
  }
  const int64_t hdrSize = 32 * static_cast<int64_t>(n) + 33;
  // Both sizes are 16-bit fields of the header.
  if (hdrSize > 0xFFFF || recSize > 0xFFFF)
    throw EWriteError("A dBASE table cannot hold " + std::to_string(n) + " columns of " + std::to_string(recSize) +
                      " bytes a record");
  names = MakeFieldNames(names);

  TpvxExportWriter* out = Out();
  uint16_t year = 0, month = 0, day = 0;
  DecodeDate(CreationTime(), year, month, day);
  uint8_t header[32] = {};
  header[0] = 3;
  // The year byte counts from 1900, as dBASE readers expect.
  header[1] = static_cast<uint8_t>(year >= 1900 ? (year - 1900) & 0xFF : 0);
  header[2] = static_cast<uint8_t>(month);
  header[3] = static_cast<uint8_t>(day);
  const int32_t recCount = rows.RowCount();
  PutLE(header + 4, static_cast<uint32_t>(recCount), 4);
  PutLE(header + 8, static_cast<uint32_t>(hdrSize), 2);
  PutLE(header + 10, static_cast<uint32_t>(recSize), 2);
  out->Append(std::string_view(reinterpret_cast<const char*>(header), 32));

  uint32_t address = 1;
  for (int32_t c = 0; c < n; ++c) {
    uint8_t d[32] = {};
    const std::string& name = names[static_cast<size_t>(c)];
    std::memcpy(d, name.data(), name.size() < 10 ? name.size() : 10);
    d[11] = static_cast<uint8_t>(GetFieldType(rows.DataType(c)));
    PutLE(d + 12, address, 4);
    d[16] = static_cast<uint8_t>(sizes[static_cast<size_t>(c)]);
    d[17] = static_cast<uint8_t>(decimals[static_cast<size_t>(c)]);
    d[23] = 1;
    out->Append(std::string_view(reinterpret_cast<const char*>(d), 32));
    address += static_cast<uint32_t>(sizes[static_cast<size_t>(c)]);
  }
  out->Append('\x0D');

  std::string text;
  for (int32_t r = 0; r < recCount; ++r) {
    char* rec = out->Reserve(static_cast<size_t>(recSize));
    std::memset(rec, ' ', static_cast<size_t>(recSize));
    char* field = rec + 1;
    for (int32_t c = 0; c < n; ++c) {
      const int32_t sz = sizes[static_cast<size_t>(c)];
      const int32_t idx = rows.ValueIndex(rows.Record(r), c);
      switch (rows.DataType(c)) {
        case pvdt_Integer:
        case pvdt_Byte:
        case pvdt_Word:
        case pvdt_SmallInteger:
        case pvdt_LargeInteger:
        case pvdt_Double: {
          const Variant& v = rows.Value(c, idx);
          if (!v.IsEmptyOrNull() && NumberFieldText(v, decimals[static_cast<size_t>(c)], text)) {
            RoundDecimals(text, decimals[static_cast<size_t>(c)]);
            PutRight(field, sz, text);
          }
          break;
        }
        case pvdt_Date: {
          const Variant& v = rows.Value(c, idx);
          if (!v.IsEmptyOrNull()) PutDate(field, v.AsDateTime());
          break;
        }
        case pvdt_Boolean: {
          const Variant& v = rows.Value(c, idx);
          if (!v.IsEmptyOrNull()) *field = v.AsBoolean() ? 'T' : 'F';
          break;
        }
        default: {
          const std::string& s = rows.Caption(c, idx);
          std::memcpy(field, s.data(), pvUtf8Prefix(s, static_cast<size_t>(sz)));
          break;
        }
      }
      field += sz;
    }
    DoProgress(r);
  }
  out->Append('\x1A');
}
