// String, file and checksum utilities: character-buffer copies, the
// locale-aware comparison without case and a binary search with it, the
// stream CRC-32, HTML colours, temporary files and folders, folder
// deletion, handing a document to the desktop and the file-time form.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "rtl/streams.h"

class TStringList;

// ---- strings

// Copies Source and a terminating zero into Dest (Length(Source) + 1 bytes).
char* pvStrPCopy(char* Dest, const std::string& Source);
char16_t* WStrPCopy(char16_t* Dest, const std::u16string& Source);
// Locale-aware comparison without regard to case; negative, 0 or positive.
int32_t pvStrCompare(const std::string& S1, const std::string& S2);
// Locale-aware upper case.
std::string pvStrUpper(const std::string& S);
// Binary search in a list sorted by pvStrCompare: AIndex receives the first
// position of an equal string, or where S would be inserted.
bool pvFindInPvStringListSorted(const TStringList* AList, const std::string& S, int32_t& AIndex);

// ---- checksums and colours

// The CRC-32 of zip and gzip over the whole stream; the position is kept.
uint32_t pvxStreamCRC32(TStream* Stream);

// $00BBGGRR, or a system colour (high bit set) with its index in the low byte.
using TColor = int32_t;
// Font styles as a bit set (the form the style XML stores) and pitches;
// shared by the GUI fonts and the plain-data fonts of cell styles, so both
// can be used in one place.
enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = uint8_t;
enum TFontPitch : uint8_t { fpDefault, fpVariable, fpFixed };
// "#RRGGBB" with upper-case digits; a system colour is resolved first.
std::string HTMLRGBColor(TColor Color);
// System colours are resolved by the platform layer; without one a fixed
// classic palette is used. Returns a plain $00BBGGRR colour. Passing an
// empty function restores the fixed palette.
using TpvxSysColorResolver = std::function<TColor(TColor ASysColor)>;
void pvxSetSysColorResolver(TpvxSysColorResolver AResolver);
TColor pvxColorToRGB(TColor Color);

// ---- temporary files and folders

// The temporary folder ($TMPDIR or /tmp) without a trailing "/".
std::string GetTemporaryFolder();
// Creates a new empty file with the prefix "pv" in the temporary folder,
// atomically and readable only by its owner, and returns its name. Raises
// EFCreateError when no file can be made.
std::string GetTempFile();
// Creates a new folder with the prefix "pv" in the temporary folder,
// accessible only by its owner, and returns its name. Raises EFCreateError.
std::string GetTempFolder();
// Removes the folder and everything in it. Symbolic links are removed as
// links and never followed, so nothing outside the folder is touched; a
// DirName that is itself a link is refused. The walk goes on past entries
// it cannot remove; the result is False when anything stayed, with the
// first failure in AError. A folder that does not exist gives True.
bool DeleteFolder(const std::string& DirName, std::string* AError = nullptr);

// ---- the desktop

// Hands a document to the desktop's default application for its type.
class IpvFileOpener {
public:
  virtual ~IpvFileOpener() = default;
  virtual bool OpenDocument(const std::string& DocumentPath) = 0;
};
// The opener in use: by default one that starts "xdg-open" with the path as
// its single argument (no shell). Setting nil restores the default; the
// caller keeps ownership of what it sets.
IpvFileOpener* pvxGetFileOpener();
void pvxSetFileOpener(IpvFileOpener* AOpener);
// False for an empty path, a missing file or when the opener fails.
bool OpenDocument(const std::string& DocumentPath);

// ---- file times

struct TSystemTime {
  uint16_t Year = 0;
  uint16_t Month = 0;
  uint16_t Day = 0;
  uint16_t DayOfWeek = 0;
  uint16_t Hour = 0;
  uint16_t Minute = 0;
  uint16_t Second = 0;
  uint16_t Millisecond = 0;
};

// 100-nanosecond intervals since 1601-01-01 00:00. False, with FileTime
// unchanged, for a date before 1601 or fields out of their ranges.
bool SystemTimeToFileTime(const TSystemTime& SystemTime, uint64_t& FileTime);
