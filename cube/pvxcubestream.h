// The payload of a cube file in its current layout, in order: header,
// caption, description, field definitions, the values of every saved
// field, the records, the groups of the fields whose values are not saved,
// and the slice layouts. Also the groups document of a cube's fields.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "cube/pvxcubefile.h"
#include "cube/pvxcubeintf.h"
#include "rtl/streams.h"

class TpvxSourceHolder;
class TpvxSlicesManager;
class TpvxMasterFields;
class TpvxXMLItem;

// What a payload is written from and read into. The field list is the
// cube's (IpvxCube::GetCubeFields); with a save filter (GetSaveFilter)
// only the passing records are written.
struct TpvxCubeStreamContent {
  IpvxCube* Cube = nullptr;
  TpvxSourceHolder* Holder = nullptr;
  TpvxSlicesManager* Slices = nullptr;  // nil: no layouts are written or kept
  std::string Caption;
  std::string Description;
  // Applies the groups document embedded in the payload without clearing.
  std::function<void(TpvxXMLItem*)> ApplyGroups;
  // Raises and lowers the cube's change semaphore around internal work.
  std::function<void(bool ARaise)> Semaphore;
};

void pvxSaveCubePayload(TStream* APayload, TpvxCubeStreamContent& AContent);
// Reads a whole payload (the field list and record store given must be
// empty). Damage raises EpvxCubeFileError or the error of the part that
// found it; an unknown signature raises EpvxUnknownCubeFormat. The oldest
// layout ("MDCube ") is read too.
TpvxCubeStreamVersion pvxLoadCubePayload(TStream* APayload, TpvxCubeStreamContent& AContent);

// "MDC2" and the payload, compressed at ALevel.
void pvxSaveCubeToStream(TStream* ACubeStream, TCompressionLevel ALevel, TpvxCubeStreamContent& AContent);
// From a cube file's first byte: False when the stream does not start with
// a cube-file signature (nothing is read into the content); otherwise the
// payload is read whole and True returned, or an error raised.
bool pvxLoadCubeFromStream(TStream* ACubeStream, TpvxCubeStreamContent& AContent);

// Writes the bytes to a file beside the target and renames it over the
// target, so a failure leaves no partly written file.
void pvxWriteFileWhole(const std::string& AFileName, TMemoryStream& ABytes);

// The file name a cube file is opened by: a name with a relative
// directory part is taken relative to the running program's directory.
std::string pvxResolveCubeFileName(const std::string& AFileName);

// ---- groups document of a cube's fields

// Names AItem "groups" with version and timestamp and adds the element of
// every top-level field that has something to write.
void pvxSaveGroupsToXMLItem(TpvxMasterFields* AFields, TpvxXMLItem* AItem, bool AOnlyForNotSavedFields);
// False (and nothing changes) when AItem is not named "groups"; otherwise
// every child naming a top-level field is read by that field's dictionary,
// after all groups were dropped when AClearGroups.
bool pvxLoadGroupsFromXMLItem(TpvxMasterFields* AFields, TpvxXMLItem* AItem, bool AClearGroups);
