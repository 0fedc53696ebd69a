#include "export/filters/pvxexportdbf.h"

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

// Right-aligns Text in a field of Size bytes; a text that does not fit
// fills the field with the overflow mark.
void PutRight(char* Field, int32_t Size, std::string_view Text) {
  if (static_cast<int32_t>(Text.size()) > Size) {
    std::memset(Field, '*', static_cast<size_t>(Size));
    return;
  }
  std::memcpy(Field + Size - static_cast<int32_t>(Text.size()), Text.data(), Text.size());
}

void PutInteger(char* Field, int32_t Size, const Variant& V) {
  char buf[32];
  const TVarType t = V.VType();
  if (t == varSmallint || t == varInteger || t == varShortInt || t == varInt64) {
    auto r = std::to_chars(buf, buf + sizeof buf, V.AsInt64());
    PutRight(Field, Size, std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
  } else if (t == varByte || t == varWord || t == varLongWord || t == varUInt64) {
    auto r = std::to_chars(buf, buf + sizeof buf, V.AsUInt64());
    PutRight(Field, Size, std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
  } else {
    PutRight(Field, Size, VarToStr(V));
  }
}

// The shortest text that reads back as D is, when it has at most 15
// digits, the 15-digit form of D already (a double is closer to it than
// half a step of the 15th digit); with at most ADecimals decimals it needs
// only zeros to become the fixed text. Most amounts go this quick way.
bool ShortFixedText(double D, int ADecimals, std::string& AText) {
  if (D == 0) return false;  // the fixed text of -0 has no sign
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, D);
  if (r.ec != std::errc()) return false;
  const std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  if (s.find('e') != std::string_view::npos) return false;
  const size_t dot = s.find('.');
  const size_t decimals = dot == std::string_view::npos ? 0 : s.size() - dot - 1;
  if (decimals > static_cast<size_t>(ADecimals)) return false;
  int digits = 0;
  for (char c : s)
    if (c >= '0' && c <= '9' && (digits > 0 || c != '0')) ++digits;
  if (digits > 15) return false;
  AText.assign(s);
  if (ADecimals > 0) {
    if (dot == std::string_view::npos) AText += '.';
    AText.append(static_cast<size_t>(ADecimals) - decimals, '0');
  }
  return true;
}

// A number with ADecimals decimals and at most 15 significant digits, as
// people write it: every digit of the double would show 1234567890.12 as
// 1234567890.1199999.
std::string FixedText(double D, int ADecimals) {
  static const char* const kPictures[9] = {"0",       "0.0",      "0.00",      "0.000",     "0.0000",
                                           "0.00000", "0.000000", "0.0000000", "0.00000000"};
  std::string text;
  if (ShortFixedText(D, ADecimals, text)) return text;
  const TFormatSettings& fs = pvxExportDotSettings();
  text = FloatToStrF(D, ffFixed, 15, ADecimals, fs);
  // The fixed conversion gives way to an exponent past 15 integer digits,
  // the picture only past 18.
  if (text.find('E') != std::string::npos) text = FormatFloat(kPictures[ADecimals], D, fs);
  return text;
}

// Fixed-point text with a "." and 8 decimals; a number too wide for the
// field keeps fewer decimals, and one that does not fit at all gets the
// overflow mark.
void PutDouble(char* Field, int32_t Size, double D) {
  if (std::isfinite(D)) {
    for (int decimals = 8; decimals >= 0; --decimals) {
      const std::string text = FixedText(D, decimals);
      if (text.find('E') != std::string::npos) break;
      if (text.size() <= static_cast<size_t>(Size)) {
        PutRight(Field, Size, text);
        return;
      }
    }
  }
  std::memset(Field, '*', static_cast<size_t>(Size));
}

void PutDate(char* Field, TDateTime D) {
  uint16_t y = 0, m = 0, d = 0;
  DecodeDate(D, y, m, d);
  if (y < 1 || y > 9999) return;  // no 8-digit form: left blank
  const unsigned digits[8] = {y / 1000u, y / 100u % 10, y / 10u % 10, y % 10u, m / 10u, m % 10u, d / 10u, d % 10u};
  for (int i = 0; i < 8; ++i) Field[i] = static_cast<char>('0' + digits[i]);
}

}  // namespace

void TpvxDBFExport::Run() {
  TpvxExportCubeRows rows(this);
  const int32_t n = rows.ColCount();
  std::vector<int32_t> sizes(static_cast<size_t>(n));
  std::vector<std::string> names;
  int64_t recSize = 1;
  for (int32_t c = 0; c < n; ++c) {
    sizes[static_cast<size_t>(c)] = GetDataTypeSize(rows.DataType(c));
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
    d[17] = static_cast<uint8_t>(GetDataTypeDigits(rows.DataType(c)));
    d[23] = 1;
    out->Append(std::string_view(reinterpret_cast<const char*>(d), 32));
    address += static_cast<uint32_t>(sizes[static_cast<size_t>(c)]);
  }
  out->Append('\x0D');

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
        case pvdt_LargeInteger: {
          const Variant& v = rows.Value(c, idx);
          if (!v.IsEmptyOrNull()) PutInteger(field, sz, v);
          break;
        }
        case pvdt_Double: {
          const Variant& v = rows.Value(c, idx);
          if (!v.IsEmptyOrNull()) PutDouble(field, sz, v.AsDouble());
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
