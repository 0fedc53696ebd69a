// The frame of a cube file ("*.mdc") and the checked reading of its
// sections.
//
// A file is the signature "MDC2" ("MDC1" is read too) followed by the
// payload, either as it is or as one zlib stream. The payload starts with
// "MDCUB2 " and the version ("01.02"), or, in the oldest files, "MDCube "
// and a one-digit version. The reader always works on the whole payload in
// memory, so every count read from it can be checked against the bytes
// that are left before anything is sized by it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "rtl/exceptions.h"
#include "rtl/streams.h"

class TpvxXMLDocument;

// A cube stream that cannot be read: broken frame, section or count.
PV_DECLARE_EXCEPTION(EpvxCubeFileError, EReadError)
// A sound frame whose payload starts with neither known signature.
PV_DECLARE_EXCEPTION(EpvxUnknownCubeFormat, EpvxCubeFileError)

constexpr char cpvCubeFileSignature[] = "MDC2";
constexpr char cpvCubeFileSignatureOld[] = "MDC1";
constexpr char cpvCubeStreamSignature[] = "MDCUB2 ";
constexpr char cpvCubeStreamSignatureOld[] = "MDCube ";
constexpr int32_t cpvCubeStreamMajorVersion = 1;
constexpr int32_t cpvCubeStreamMinorVersion = 2;
// The text of the unknown-payload error box.
constexpr char cpvUnknownCubeFormatText[] = "Unknown cube format!";

struct TpvxCubeStreamVersion {
  bool OldLayout = false;  // "MDCube "
  int32_t Major = 0;
  int32_t Minor = 0;
};

// Writes "MDC2" and then the payload that AWritePayload writes, through a
// zlib stream unless ALevel is clNone. The zlib stream is finished before
// the function returns.
void pvxWriteCubeFrame(TStream* ACubeStream, TCompressionLevel ALevel,
                       const std::function<void(TStream*)>& AWritePayload);
// "MDCUB2 " followed by the version text, 12 bytes.
void pvxWriteCubeStreamHeader(TStream* APayload, int32_t AMajor = cpvCubeStreamMajorVersion,
                              int32_t AMinor = cpvCubeStreamMinorVersion);

// True when the 4 bytes read from the stream are a cube-file signature;
// the stream then stands right after them. False for anything else,
// including a stream shorter than 4 bytes.
bool pvxReadCubeFileSignature(TStream* ACubeStream);

// The payload from the stream's position: when the next 7 bytes are a
// payload signature the rest is taken as it is, otherwise it is inflated.
// Broken zlib data, or a payload larger than pvxCubePayloadLimit(), raises
// EpvxCubeFileError. A stream at its end gives an
// empty payload. An uncompressed payload of a memory stream is read in
// place: the result then must not outlive ACubeStream's bytes.
std::unique_ptr<TStream> pvxOpenCubePayload(TStream* ACubeStream);
// The same, always as a memory stream of its own.
std::unique_ptr<TMemoryStream> pvxReadCubePayload(TStream* ACubeStream);

// The most bytes a payload may hold once inflated (default: a quarter of the
// physical memory). A payload that would grow past it is refused as damage
// before it takes the memory. A limit of 0 or below restores the default.
int64_t pvxCubePayloadLimit();
void pvxSetCubePayloadLimit(int64_t ABytes);

// Reads the payload's signature and version. An unknown signature raises
// EpvxUnknownCubeFormat, a version that is not digits EpvxCubeFileError.
TpvxCubeStreamVersion pvxReadCubeStreamHeader(TStream* APayload);

// ---- checked reading of the payload's sections

// Raises EpvxCubeFileError naming the section.
[[noreturn]] void pvxCubeFileError(const std::string& AWhat);
// Bytes left in the stream.
int64_t pvxBytesLeft(TStream* AStream);
// Checks that ACount items of AItemSize bytes each can still be read
// (a negative count is damage too).
void pvxCheckCount(TStream* AStream, int64_t ACount, int64_t AItemSize, const char* AWhat);
// A 32-bit count followed by at least ACount * AItemSize bytes.
int32_t pvxReadCount(TStream* AStream, int64_t AItemSize, const char* AWhat);
// The most a document stored in a cube file (field definitions, groups,
// the slice layouts) may take in memory, and the most bytes the stored
// slice layouts may hold: four times the payload bytes before it, and at
// least pvxCubeDocumentFloor. The documents of a real cube stay well
// below (a layout or groups section of a million members is some 35 MB
// that takes under 200 MB, beside a payload that holds the members); a
// small file that inflates to a padded document is refused before the
// document fills the memory, and padded layouts before they are copied
// out of the payload.
constexpr int64_t pvxCubeDocumentFloor = int64_t{256} << 20;
int64_t pvxCubeDocumentCap(int64_t ABytesBefore);
// What a document read from a section of a cube file may take: the
// payload limit less the bytes of AHeld, the stream that holds the
// section, and at least pvxXMLSectionFloor, but no more than
// pvxCubeDocumentCap(ABytesBefore), ABytesBefore the payload's bytes
// before the section (a cap for TXMLReadCap).
constexpr int64_t pvxXMLSectionFloor = int64_t{32} << 20;
int64_t pvxXMLSectionCap(TStream* AHeld, int64_t ABytesBefore);
// A 32-bit byte count followed by that many bytes of an XML document,
// which ADoc reads where it stands, without a copy. The tree it builds
// and the text it gathers stay under pvxXMLSectionCap, and within the
// limit of the bytes read (pvxXMLReadLimit): beyond either,
// EpvxCubeFileError.
void pvxReadXMLSection(TStream* AStream, TpvxXMLDocument& ADoc, const char* AWhat);
// ACount bytes of AStream from its position, read in place as a stream of
// their own: a section is parsed without copying it. The window leaves
// AStream's position wherever its reads took it.
class TpvxStreamWindow : public TStream {
public:
  TpvxStreamWindow(TStream* AStream, int64_t ACount);
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t GetSize() override { return FCount; }

private:
  TStream* FStream;
  int64_t FStart;
  int64_t FCount;
  int64_t FPosition = 0;
};
// A 32-bit index that must lie in 0 .. ALimit - 1.
int32_t pvxReadIndex(TStream* AStream, int32_t ALimit, const char* AWhat);
