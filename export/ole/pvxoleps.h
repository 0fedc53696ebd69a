// OLE property set streams ("\x05SummaryInformation",
// "\x05DocumentSummaryInformation"). Write-only.
//
//   TOlepsStream ps;
//   TOlepsPropSet* set = ps.Add(FMTID_SummaryInformation);
//   set->AddAnsi(PIDSI_TITLE, "Sales");          // empty strings add nothing
//   set->AddTime(PIDSI_CREATE_DTM, DateTimeToFileTime(Now));
//   ps.Flush(dir->Stream);                        // into a compound file entry
//
// Strings given to AddAnsi/WriteAnsi are written as their bytes (UTF-8); no
// code-page property is written unless AddCodePage is called.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>

#include "export/storage/pvxstorage.h"
#include "rtl/streams.h"
#include "rtl/types.h"

using TOlepsFMTID = std::array<uint8_t, 16>;

// F29F85E0-4FF9-1068-AB91-08002B27B3D9 and D5CDD502-2E9C-101B-9397-08002B2CF9AE
// in their stored byte order.
extern const TOlepsFMTID FMTID_SummaryInformation;
extern const TOlepsFMTID FMTID_DocSummaryInformation;

// Property types.
constexpr uint16_t VT_I2 = 2;
constexpr uint16_t VT_I4 = 3;
constexpr uint16_t VT_LPSTR = 30;
constexpr uint16_t VT_LPWSTR = 31;
constexpr uint16_t VT_FILETIME = 64;

// The code page property (both sets), and two code pages for it.
constexpr uint32_t PID_CODEPAGE = 1;
constexpr uint16_t CP_WINUNICODE = 1200;  // type-30 strings in the UTF-16 form (AddUCS)
constexpr uint16_t CP_UTF8 = 65001;       // type-30 strings as UTF-8 bytes (AddAnsi)
// Property ids of the summary information set.
constexpr uint32_t PIDSI_TITLE = 2;
constexpr uint32_t PIDSI_SUBJECT = 3;
constexpr uint32_t PIDSI_AUTHOR = 4;
constexpr uint32_t PIDSI_KEYWORDS = 5;
constexpr uint32_t PIDSI_COMMENTS = 6;
constexpr uint32_t PIDSI_TEMPLATE = 7;
constexpr uint32_t PIDSI_LASTAUTHOR = 8;
constexpr uint32_t PIDSI_REVNUMBER = 9;
constexpr uint32_t PIDSI_CREATE_DTM = 12;
constexpr uint32_t PIDSI_LASTSAVE_DTM = 13;
constexpr uint32_t PIDSI_APPNAME = 18;
// ... and of the document summary information set.
constexpr uint32_t PIDDSI_CATEGORY = 2;
constexpr uint32_t PIDDSI_MANAGER = 14;
constexpr uint32_t PIDDSI_COMPANY = 15;

// 100-nanosecond intervals since 1601-01-01 UTC, low half first.
struct TFileTime {
  uint32_t dwLowDateTime = 0;
  uint32_t dwHighDateTime = 0;
};
TFileTime DateTimeToFileTime(TDateTime Value);
TFileTime UnixTimeToFileTime(std::time_t Value);

// One property: its value bytes are the memory stream's content.
class TOlepsProp : public TMemoryStream {
public:
  TOlepsProp(uint32_t APropID, uint16_t APropType) : PropID(APropID), PropType(APropType) {}
  // Appends the low BytesCount (1..4) bytes of Value.
  void WriteVal(uint32_t Value, int BytesCount);
  // Byte count (length + 1), the bytes, a zero, zero padding to 4.
  void WriteAnsi(const std::string& S);
  // Byte count ((units + 1) * 2), UTF-16LE units, a 16-bit zero, padding.
  void WriteUCS(const std::string& S);
  // Notes Offset, writes the type, a 16-bit zero and the value.
  void Flush(TStream* Out);

  uint32_t PropID;
  uint16_t PropType;
  uint32_t Offset = 0;
};

class TOlepsPropSet : public TObject {
public:
  explicit TOlepsPropSet(const TOlepsFMTID& AFMTID) : FMTID(AFMTID) {}
  TOlepsProp* Add(uint32_t PropID, uint16_t PropType);
  // These return nullptr and add nothing for an empty string.
  TOlepsProp* AddAnsi(uint32_t PropID, const std::string& S);
  TOlepsProp* AddUCS(uint32_t PropID, const std::string& S);      // type 30, UTF-16 form
  TOlepsProp* AddUnicode(uint32_t PropID, const std::string& S);  // type 31
  TOlepsProp* AddTime(uint32_t PropID, const TFileTime& Time);
  TOlepsProp* AddInt(uint32_t PropID, int32_t Value);
  // The code page property (id 1, 16-bit): without it readers take type-30
  // strings in their own ANSI code page, so non-ASCII text needs one
  // matching the string form used. Nothing adds it unasked.
  TOlepsProp* AddCodePage(uint16_t CodePage);
  int Count() const { return Props.Count(); }
  TOlepsProp* Prop(int Index) const { return Props.As<TOlepsProp>(Index); }
  void Flush(TStream* Out);

  TOlepsFMTID FMTID;
  TObjList Props;
  uint32_t Offset = 0;
};

class TOlepsStream : public TObject {
public:
  TOlepsPropSet* Add(const TOlepsFMTID& FMTID);
  int Count() const { return PropSets.Count(); }
  TOlepsPropSet* Set(int Index) const { return PropSets.As<TOlepsPropSet>(Index); }
  void Flush(TStream* Out);

  TObjList PropSets;
};
