/*
 * Holds, converts and indexes variants whose strings and arrays live in reference-counted heap
 * blocks. A conversion reads the payload by its type code, text goes through the process-wide
 * format settings, and failures are raised with the source and target types named. Blocks are
 * shared until a write, when the writer first makes its own copy. Each thread can have a current
 * memory limit and a current time limit: a block is charged before it is allocated and keeps a
 * reference to its account, so that freeing it gives back the same bytes even after the limit has
 * ended.
 */
#include "rtl/variant.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <unordered_set>

#include <time.h>

#include "rtl/allocbound.h"
#include "rtl/assert.h"
#include "rtl/exceptions.h"
#include "rtl/scopeguard.h"
#include "rtl/sysutils.h"
#include "rtl/unicode.h"
#include "rtl/variant_internal.h"

using VA = VariantAccess;

// ---------------------------------------------------------------------------
// Errors

namespace {

// The two %s are filled in order, source type first. The first replacement must not itself contain
// %s, or the second search would find it.
std::string Fmt2(const char* Pattern, TVarType From, TVarType To) {
  std::string r = Pattern;
  const std::string a = VarTypeAsText(From), b = VarTypeAsText(To);
  r.replace(r.find("%s"), 2, a);
  r.replace(r.find("%s"), 2, b);
  return r;
}

}  // namespace

void VarCastError(TVarType From, TVarType To) {
  throw EVariantTypeCastError(Fmt2("Could not convert variant of type (%s) into type (%s)", From, To));
}

void VarOverflowError(TVarType From, TVarType To) {
  throw EVariantOverflowError(Fmt2("Overflow while converting variant of type (%s) into type (%s)", From, To));
}

void VarInvalidOp() { throw EVariantInvalidOpError("Invalid variant operation"); }

// ---------------------------------------------------------------------------
// Blocks

namespace {

// The innermost limit of this thread, null when allocations are not counted. Only this one is
// checked; outer limits are reached again when it ends.
thread_local TVarAllocLimit* tAllocLimit = nullptr;

// What the heap takes for an allocation of ABytes: its header, in its
// 16-byte steps, at least 32 (glibc's chunks). Counted so that many small
// blocks cost what they take, not only what they hold.
int64_t HeapBytes(size_t ABytes) {
  // Rounds up to 16 after adding the 8-byte header: 40 bytes give (40 + 23) & ~15 = 48, and 100
  // give 112. Anything smaller than the minimum counts as 32.
  return std::max<int64_t>(32, static_cast<int64_t>((ABytes + 8 + 15) & ~size_t{15}));
}

// The extra character is the terminator, which Len does not count. Charging and giving back both
// use this formula, so a change here keeps them equal only if Len stays fixed for the life of a
// block.
int64_t StrBlockBytes(size_t Len, size_t CharSize) { return HeapBytes(sizeof(VarStrBlock) + (Len + 1) * CharSize); }

// The block, its bounds and its elements.
int64_t ArrBlockBytes(size_t Count, size_t Dims) {
  // The bounds are two vectors of Dims ints, hence the factor 2. An array without elements has no
  // element storage, so it is not charged the 32-byte minimum for it.
  return HeapBytes(sizeof(VarArrBlock)) + 2 * HeapBytes(Dims * sizeof(int)) +
         (Count == 0 ? 0 : HeapBytes(Count * sizeof(Variant)));
}

// A text of this many bytes or more looks at the time bound before it is
// made: a statement of many large copies stops after the one under way.
constexpr size_t kTimedBytes = size_t{1} << 20;

}  // namespace

// Becomes the thread's current limit and remembers the one it replaces. Instances must therefore
// end in reverse order of creation and on the thread that made them.
TVarAllocLimit::TVarAllocLimit(int64_t ALimit, const std::string& AMessage, TVarAccount* AAccount)
    : FLimit(ALimit), FMessage(AMessage), FAccount(AAccount), FOuter(tAllocLimit) {
  // A given account gets a reference of its own, otherwise a new one is created; either way the
  // destructor has one reference to release.
  if (FAccount != nullptr)
    FAccount->AddRef();
  else
    FAccount = TVarAccount::Create();
  tAllocLimit = this;
}

TVarAllocLimit::~TVarAllocLimit() {
  tAllocLimit = FOuter;
  FAccount->Release();
}

// The request is compared with what is left instead of being added to what is held, so a huge
// ABytes cannot overflow the sum. With a limit of 1000 and 900 held, 100 more pass and 101 are
// refused. Zero and negative requests pass.
void TVarAllocLimit::Check(int64_t ABytes) {
  TVarAllocLimit* l = tAllocLimit;
  if (l != nullptr && ABytes > 0 && ABytes > l->FLimit - l->FAccount->Held()) {
    l->FRefused = true;
    throw EOutOfMemory(l->FMessage);
  }
}

// Adds to the current account without handing out a reference to it, unlike ChargeBlock. A refusal
// throws before anything is added.
void TVarAllocLimit::Charge(int64_t ABytes) {
  TVarAllocLimit* l = tAllocLimit;
  if (l == nullptr) return;
  Check(ABytes);
  l->FAccount->Add(ABytes);
}

// The account returned carries a reference for the new block, which lets the block give its bytes
// back after this limit is gone. Without a limit the result is null, which GiveBack accepts.
TVarAccount* TVarAllocLimit::ChargeBlock(int64_t ABytes) {
  TVarAllocLimit* l = tAllocLimit;
  if (l == nullptr) return nullptr;
  Check(ABytes);
  l->FAccount->Add(ABytes);
  l->FAccount->AddRef();
  return l->FAccount;
}

// Computes what a value would be charged, using the formulas of the allocation itself. Scalars and
// strings without a block cost 0; arrays are walked through their elements.
int64_t TVarAllocLimit::BytesOf(const Variant& AValue) {
  const TVarType t = AValue.VType();
  if (VarTypeIsStr(t)) {
    const auto* s = static_cast<const VarStrBlock*>(VA::Data(AValue).VBlock);
    return s == nullptr ? 0 : StrBlockBytes(s->Len, t == varString ? 1 : 2);
  }
  if ((t & varArray) == 0) return 0;
  int64_t bytes = 0;
  // Arrays whose elements are still to be counted, and the shared blocks
  // counted already: a value that holds one block many times (or an array
  // of arrays of the same array) counts it once, in time by its blocks.
  std::vector<const VarArrBlock*> todo;
  std::unordered_set<const void*> seen;
  auto count = [&](const Variant& V) {
    const TVarType vt = V.VType();
    if ((vt & varArray) == 0 && !VarTypeIsStr(vt)) return;
    const void* block = VA::Data(V).VBlock;
    if (block == nullptr) return;
    if (vt & varArray) {
      const auto* a = static_cast<const VarArrBlock*>(block);
      // Only a block with more than one reference can turn up twice, so singly held blocks skip
      // the set and its cost.
      if (a->Refs.load(std::memory_order_relaxed) > 1 && !seen.insert(block).second) return;
      bytes += ArrBlockBytes(a->Items.size(), a->Lows.size());
      todo.push_back(a);
      return;
    }
    const auto* s = static_cast<const VarStrBlock*>(block);
    if (s->Refs.load(std::memory_order_relaxed) > 1 && !seen.insert(block).second) return;
    bytes += StrBlockBytes(s->Len, vt == varString ? 1 : 2);
  };
  count(AValue);
  // An explicit stack replaces recursion, so deeply nested arrays do not use up the call stack.
  while (!todo.empty()) {
    const VarArrBlock* a = todo.back();
    todo.pop_back();
    for (const Variant& v : a->Items) count(v);
  }
  return bytes;
}

namespace {
thread_local TTimeLimit* tTimeLimit = nullptr;
}  // namespace

// Nests like TVarAllocLimit: the newest limit of the thread is the one looked at, even when an
// outer deadline is earlier, and the outer one returns in the destructor.
TTimeLimit::TTimeLimit(int64_t ADeadline, const std::string& AMessage)
    : FDeadline(ADeadline), FMessage(AMessage), FOuter(tTimeLimit) {
  tTimeLimit = this;
}

TTimeLimit::~TTimeLimit() { tTimeLimit = FOuter; }

namespace {
// Nanoseconds of the coarse monotonic clock. It is cheap to read but moves only in kernel ticks,
// so a deadline can be noticed a few milliseconds late.
int64_t CoarseMonotonicNow() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// One clock for all threads, atomic so that SetClock can replace it while other threads read it.
std::atomic<TTimeLimit::TClock> gTimeLimitClock{CoarseMonotonicNow};
}  // namespace

int64_t TTimeLimit::Now() { return gTimeLimitClock.load(std::memory_order_relaxed)(); }

// Returns the clock that was in use so that the caller can put it back; null selects the coarse
// monotonic clock again.
TTimeLimit::TClock TTimeLimit::SetClock(TClock AClock) {
  return gTimeLimitClock.exchange(AClock != nullptr ? AClock : CoarseMonotonicNow);
}

// Reaching the deadline exactly still passes. FPassed is set before the throw, so the limit's
// owner can tell this stop from another exception.
void TTimeLimit::Check() {
  TTimeLimit* l = tTimeLimit;
  if (l != nullptr && Now() > l->FDeadline) {
    l->FPassed = true;
    throw Exception(l->FMessage);
  }
}

// Refuses work that is expected to end after the deadline, before it starts. With a deadline of
// 1000 and the clock at 700, an estimate of 300 passes and 301 throws.
void TTimeLimit::CheckAhead(int64_t ANanoseconds) {
  TTimeLimit* l = tTimeLimit;
  if (l != nullptr && Now() + ANanoseconds > l->FDeadline) {
    l->FPassed = true;
    throw Exception(l->FMessage);
  }
}

// The same test as Check for code that must not throw; it leaves FPassed alone.
bool TTimeLimit::Due() {
  const TTimeLimit* l = tTimeLimit;
  return l != nullptr && Now() > l->FDeadline;
}

namespace {

// Allocates header and characters in one piece and leaves the characters unwritten, terminator
// included; callers fill in both.
VarStrBlock* NewStrBlock(size_t Len, size_t CharSize) {
  // The block keeps its length in 32 bits.
  if (Len > std::numeric_limits<uint32_t>::max()) throw EOutOfMemory("Out of memory");
  // Comes before the charge, so a stop here has nothing to give back.
  if (Len * CharSize >= kTimedBytes) TTimeLimit::Check();
  const int64_t bytes = StrBlockBytes(Len, CharSize);
  TVarAccount* account = TVarAllocLimit::ChargeBlock(bytes);
  void* mem = nullptr;
  try {
    mem = ::operator new(sizeof(VarStrBlock) + (Len + 1) * CharSize);
  } catch (...) {
    // No block exists yet to return the charge, so both the bytes and the account reference are
    // undone by hand.
    if (account != nullptr) {
      account->Add(-bytes);
      account->Release();
    }
    throw;
  }
  return new (mem) VarStrBlock(static_cast<uint32_t>(Len), account);
}

// Copies ALen bytes of ASource to ADest (zeros without a source), in
// pieces of kTimedBytes with a look at the time bound after each.
void PutTimed(char* ADest, const char* ASource, size_t ALen) {
  // A copy of 2.5 MiB runs as pieces of 1, 1 and 0.5 MiB with two looks at the clock between them.
  // ASource may be null when ALen is 0, as for an empty view.
  while (ALen > 0) {
    const size_t n = std::min(ALen, kTimedBytes);
    if (ASource != nullptr) {
      std::memcpy(ADest, ASource, n);
      ASource += n;
    } else {
      std::memset(ADest, 0, n);
    }
    ADest += n;
    ALen -= n;
    // There is no look after the last piece: a finished copy is not thrown away for being late.
    if (ALen > 0) TTimeLimit::Check();
  }
}

void ReleaseBlock(TVarType T, void* P) noexcept;

// A new block holding the characters: a long text is copied in pieces, and
// the block goes again when the time bound stops the copy.
VarStrBlock* MakeStr(const void* AChars, size_t ALen, size_t ACharSize, TVarType AType) {
  // Empty text has no block at all, so a string variant may hold a null pointer and every reader
  // of VBlock has to allow for it.
  if (ALen == 0) return nullptr;
  VarStrBlock* b = NewStrBlock(ALen, ACharSize);
  char* out = b->Chars8();
  // One zero character of the given width; Len excludes it.
  std::memset(out + ALen * ACharSize, 0, ACharSize);
  try {
    PutTimed(out, static_cast<const char*>(AChars), ALen * ACharSize);
  } catch (...) {
    ReleaseBlock(AType, b);
    throw;
  }
  return b;
}

VarStrBlock* MakeStr8(std::string_view S) { return MakeStr(S.data(), S.size(), 1, varString); }

VarStrBlock* MakeStr16(std::u16string_view S) { return MakeStr(S.data(), S.size(), 2, varOleStr); }

// Takes over the caller's reference to Block without adding one. From then on the variant frees
// it, so the caller must not release it as well.
Variant MakeWithBlock(TVarType T, void* Block) {
  Variant v;
  VA::Type(v) = T;
  VA::Data(v).VBlock = Block;
  return v;
}

// ABytes must be the amount charged for the block. The bytes are returned before the reference,
// since the release may be the last one and end the account.
void GiveBack(TVarAccount* AAccount, int64_t ABytes) noexcept {
  if (AAccount == nullptr) return;
  AAccount->Add(-ABytes);
  AAccount->Release();
}

// Array blocks whose last reference went while another array block was
// being freed: its elements' blocks wait here instead of being freed from
// within its destructor, so that freeing nested arrays of any depth takes
// no stack. Linked through the blocks themselves: freeing allocates
// nothing.
thread_local VarArrBlock* tFreeList = nullptr;
// True while the outermost ReleaseArrBlock of this thread is freeing; nested calls see it and only
// queue.
thread_local bool tFreeing = false;

// Account and Charged are read before the delete that ends them. The delete destroys the elements,
// which can come back into ReleaseArrBlock.
void FreeArrBlock(VarArrBlock* A) noexcept {
  GiveBack(A->Account, A->Charged);
  delete A;
}

void ReleaseArrBlock(VarArrBlock* A) noexcept {
  // The release half publishes this thread's writes to the block and the acquire half lets the
  // last holder see everyone's before it frees.
  if (A->Refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (tFreeing) {
    A->NextFree = tFreeList;
    tFreeList = A;
    return;
  }
  tFreeing = true;
  FreeArrBlock(A);
  // The head is unlinked before it is freed because freeing may push more blocks. If A holds B and
  // C, and B holds D, freeing A queues B and C, and freeing B later queues D; the loop ends when
  // nothing is left.
  while (tFreeList != nullptr) {
    VarArrBlock* next = tFreeList;
    tFreeList = next->NextFree;
    FreeArrBlock(next);
  }
  tFreeing = false;
}

// Drops one reference and frees the block with the last. T decides how P is read, so it must be
// the type the block was made under; a null P is an empty string and needs nothing.
void ReleaseBlock(TVarType T, void* P) noexcept {
  if (P == nullptr) return;
  if (T & varArray) {
    ReleaseArrBlock(static_cast<VarArrBlock*>(P));
    return;
  }
  auto* s = static_cast<VarStrBlock*>(P);
  if (s->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    // A string block stores no charged amount, so it is worked out again from its length and
    // character width.
    GiveBack(s->Account, StrBlockBytes(s->Len, (T & varTypeMask) == varString ? 1 : 2));
    s->~VarStrBlock();
    ::operator delete(s);
  }
}

}  // namespace

// Joins the parts and appends AZeros zero bytes in a single allocation. The parts "ab" and "c"
// with two zeros give a string of length 5, whose zeros count as content, followed by the
// terminator.
Variant VarStrOfParts(std::initializer_list<std::string_view> AParts, size_t AZeros) {
  size_t len = AZeros;
  for (std::string_view p : AParts) len += p.size();
  // An empty result is still a string, with type varString and no block, not an empty variant.
  if (len == 0) {
    Variant empty;
    VA::Type(empty) = varString;
    return empty;
  }
  VarStrBlock* b = NewStrBlock(len, 1);
  char* out = b->Chars8();
  out[len] = 0;
  // Owned by v from here: a stop between the pieces frees it.
  Variant v = MakeWithBlock(varString, b);
  for (std::string_view p : AParts) {
    PutTimed(out, p.data(), p.size());
    out += p.size();
  }
  PutTimed(out, nullptr, AZeros);
  return v;
}

// Gives a writable buffer that no other variant sees. The result is null for another type or an
// empty string, and the pointer holds only while this variant keeps its block.
char* Variant::UniqueChars8() {
  if (FType != varString || FData.VBlock == nullptr) return nullptr;
  auto* b = static_cast<VarStrBlock*>(FData.VBlock);
  // A shared block is copied first. The swap leaves the old reference in copy, which drops it at
  // the end of the scope; if the copy throws, this variant is unchanged.
  if (b->Refs.load(std::memory_order_acquire) != 1) {
    Variant copy = VarStrOfParts({StrView()});
    Swap(copy);
    b = static_cast<VarStrBlock*>(FData.VBlock);
  }
  return b->Chars8();
}

// Only for types that own a block, since the payload is read as a pointer. Relaxed order is enough
// because the caller already holds a reference that keeps the block alive.
void Variant::AddRef() const noexcept {
  if (FData.VBlock == nullptr) return;
  if (IsArray())
    static_cast<VarArrBlock*>(FData.VBlock)->Refs.fetch_add(1, std::memory_order_relaxed);
  else
    static_cast<VarStrBlock*>(FData.VBlock)->Refs.fetch_add(1, std::memory_order_relaxed);
}

// Gives up the block and leaves an empty variant, so the old pointer cannot be released a second
// time. Like AddRef, it may only be called for a type that owns a block.
void Variant::Release() noexcept {
  ReleaseBlock(FType, FData.VBlock);
  FType = varEmpty;
  FData.VUInt64 = 0;
}

// ---------------------------------------------------------------------------
// Construction

Variant::Variant(char V) : FType(varString) { FData.VBlock = MakeStr8(std::string_view(&V, 1)); }

// A null pointer becomes an empty string, not an empty variant.
Variant::Variant(const char* S) : FType(varString) { FData.VBlock = S ? MakeStr8(S) : nullptr; }

Variant::Variant(std::string_view S) : FType(varString) { FData.VBlock = MakeStr8(S); }

Variant::Variant(const char16_t* S) : FType(varOleStr) { FData.VBlock = S ? MakeStr16(S) : nullptr; }

Variant::Variant(std::u16string_view S) : FType(varOleStr) { FData.VBlock = MakeStr16(S); }

Variant Variant::FromDate(TDateTime V) noexcept { return VA::MakeDate(V); }

// Ends up as varOleStr through the UTF-16 constructor; FromUString makes the same kind of block
// under varUString.
Variant Variant::FromOleStr(std::string_view Utf8) { return Variant(UTF8ToUTF16(Utf8)); }

Variant Variant::FromUString(std::u16string_view S) { return MakeWithBlock(varUString, MakeStr16(S)); }

Variant Variant::FromUString(std::string_view Utf8) { return FromUString(UTF8ToUTF16(Utf8)); }

// Points into the block without copying, so the view is valid only while the block lives. Other
// types give an empty view; nothing is converted.
std::string_view Variant::StrView() const noexcept {
  if (FType != varString || FData.VBlock == nullptr) return {};
  auto* b = static_cast<VarStrBlock*>(FData.VBlock);
  return {b->Chars8(), b->Len};
}

// Serves both UTF-16 types. The length is in 16-bit units, so a character above U+FFFF counts as
// two.
std::u16string_view Variant::OleView() const noexcept {
  if ((FType != varOleStr && FType != varUString) || FData.VBlock == nullptr) return {};
  auto* b = static_cast<VarStrBlock*>(FData.VBlock);
  return {b->Chars16(), b->Len};
}

// ---------------------------------------------------------------------------
// Type predicates and names

bool VarTypeIsOrdinal(TVarType T) noexcept {
  switch (T) {
    case varSmallint:
    case varInteger:
    case varBoolean:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64: return true;
    default: return false;
  }
}

// Currency counts as a float here although it is stored as an integer. Dates belong to neither
// this group nor the ordinals.
bool VarTypeIsFloat(TVarType T) noexcept { return T == varSingle || T == varDouble || T == varCurrency; }

bool VarTypeIsStr(TVarType T) noexcept { return T == varString || T == varOleStr || T == varUString; }

std::string VarTypeAsText(TVarType T) {
  // Indexed by the type code, so the order must follow the codes; a code without a name still
  // needs its slot.
  static const char* const kNames[] = {"Empty",    "Null",    "Smallint", "Integer",  "Single",   "Double",
                                       "Currency", "Date",    "OleStr",   "Dispatch", "Error",    "Boolean",
                                       "Variant",  "Unknown", "Decimal",  "???",      "ShortInt", "Byte",
                                       "Word",     "DWord",   "Int64",    "QWord"};
  const TVarType base = T & varTypeMask;
  std::string r;
  if (base < sizeof(kNames) / sizeof(kNames[0]))
    r = kNames[base];
  else if (base == varString)
    r = "String";
  else if (base == varAny)
    r = "Any";
  else if (base == varUString)
    r = "UnicodeString";
  else
    r.append("$").append(IntToHex(base, 4));
  // The flags are described outside the base name, as in "Array of Integer" or "Ref to Array of
  // Integer". An unknown base appears as $ and four hex digits.
  std::string prefix;
  if (T & varByRef) prefix.append("Ref to ");
  if (T & varArray) prefix.append("Array of ");
  return prefix.append(r);
}

// ---------------------------------------------------------------------------
// Conversions

int64_t VarRoundToInt64(double D, TVarType From, TVarType To) {
  // Rounding mode is round-to-nearest-even unless someone changed it, which
  // the platform's Round also relies on.
  const double r = std::nearbyint(D);
  // Written as a negated range so that NaN, which fails both comparisons, also overflows. The
  // upper bound is 2^63 and is excluded because the largest int64_t is one less.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) VarOverflowError(From, To);
  return static_cast<int64_t>(r);
}

namespace {

int64_t RoundCurrencyRaw(int64_t Raw) {
  // Raw / 10000 rounded half to even.
  int64_t q = Raw / Currency::Scale, rem = Raw % Currency::Scale;
  // Doubling the remainder compares it with one half in whole numbers. Raw 25000 (2.5) has q = 2
  // and twice = 10000, a tie on an even q, so it stays 2; 35000 goes from 3 to 4, and -35000 from
  // -3 to -4.
  const int64_t twice = rem * 2;
  if (twice > Currency::Scale || (twice == Currency::Scale && (q & 1)))
    ++q;
  else if (twice < -Currency::Scale || (twice == -Currency::Scale && (q & 1)))
    --q;
  return q;
}

// Tries the two words without regard to case, then any number, where non-zero is true. On failure
// B keeps its value.
bool TextToBool(std::string_view S, bool& B) {
  auto same = [&](const char* w) {
    const size_t n = std::strlen(w);
    if (S.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
      if (std::tolower(static_cast<unsigned char>(S[i])) != w[i]) return false;
    return true;
  };
  if (same("true")) {
    B = true;
    return true;
  }
  if (same("false")) {
    B = false;
    return true;
  }
  double d;
  if (TryStrToFloat(std::string(S), d, FormatSettings())) {
    B = d != 0;
    return true;
  }
  return false;
}

std::string SingleToStr(float F, const TFormatSettings& FS) {
  // A single shows the digits it holds (7), not the noise of its double form.
  if (!std::isfinite(F)) return FloatToStr(static_cast<double>(F), FS);
  char buf[64];
  // Writing 7 digits and reading them back gives the double nearest to the short text. The single
  // 0.1 widens to 0.10000000149..., becomes "0.1" here and is then formatted as 0.1.
  auto res = std::to_chars(buf, buf + sizeof buf, static_cast<double>(F), std::chars_format::general, 7);
  PV_ASSERT(res.ec == std::errc());
  double d = F;
  std::from_chars(buf, res.ptr, d);
  return FloatToStr(d, FS);
}

// Integer view of a value for the integer conversions; To names the target.
int64_t ToInt64(const Variant& V, TVarType To) {
  const auto& d = VA::Data(V);
  switch (V.VType()) {
    // Empty counts as zero, whereas null and arrays have no case and end in the cast error.
    case varEmpty: return 0;
    case varSmallint: return d.VSmallInt;
    case varInteger: return d.VInteger;
    case varShortInt: return d.VShortInt;
    case varByte: return d.VByte;
    case varWord: return d.VWord;
    case varLongWord: return d.VLongWord;
    case varInt64: return d.VInt64;
    case varUInt64:
      if (d.VUInt64 > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) VarOverflowError(V.VType(), To);
      return static_cast<int64_t>(d.VUInt64);
    case varSingle: return VarRoundToInt64(d.VSingle, V.VType(), To);
    case varDouble:
    // A date rounds to the nearest day instead of dropping its time: 45000.75 gives 45001.
    case varDate: return VarRoundToInt64(d.VDouble, V.VType(), To);
    case varCurrency: return RoundCurrencyRaw(d.VInt64);
    // True is -1 in the numeric conversions, here as well as in AsDouble and AsCurrency.
    case varBoolean: return d.VBoolean ? -1 : 0;
    case varString:
    case varOleStr:
    case varUString: {
      const std::string s = V.VType() == varString ? std::string(V.StrView()) : UTF16ToUTF8(V.OleView());
      int64_t i;
      // Integers are tried first because a double holds only 53 bits exactly: "9007199254740993"
      // would lose its last digit. Text with a fraction falls through to the float and is rounded.
      if (TryStrToInt64(s, i)) return i;
      double f;
      if (TryStrToFloat(s, f, FormatSettings())) return VarRoundToInt64(f, V.VType(), To);
      VarCastError(V.VType(), To);
    }
    default: VarCastError(V.VType(), To);
  }
}

// Narrows the 64-bit view and raises when the value does not fit. T's limits must themselves fit
// in int64_t, so uint64_t cannot use this and AsUInt64 has its own path.
template <class T>
T ToIntRange(const Variant& V, TVarType To) {
  const int64_t i = ToInt64(V, To);
  if (i < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
      i > static_cast<int64_t>(std::numeric_limits<T>::max()))
    VarOverflowError(V.VType(), To);
  return static_cast<T>(i);
}

}  // namespace

std::string VarToUTF8(const Variant& V, TVarType To) { return VarToUTF8(V, To, FormatSettings()); }

// To does not affect the text; it only names the target if the conversion fails. Null and arrays
// have no text form here, so callers that accept null, such as VarToStr, test for it first.
std::string VarToUTF8(const Variant& V, TVarType To, const TFormatSettings& FS) {
  const auto& d = VA::Data(V);
  switch (V.VType()) {
    case varEmpty: return {};
    case varSmallint: return IntToStr(d.VSmallInt);
    case varInteger: return IntToStr(d.VInteger);
    case varShortInt: return IntToStr(d.VShortInt);
    case varByte: return IntToStr(d.VByte);
    case varWord: return IntToStr(d.VWord);
    case varLongWord: return IntToStr(d.VLongWord);
    case varInt64: return IntToStr(d.VInt64);
    case varUInt64: return UIntToStr(d.VUInt64);
    case varSingle: return SingleToStr(d.VSingle, FS);
    case varDouble: return FloatToStr(d.VDouble, FS);
    case varDate: return DateTimeToStr(d.VDouble, FS);
    case varCurrency: return CurrToStr(Currency::FromRaw(d.VInt64), FS);
    case varBoolean: return d.VBoolean ? "True" : "False";
    case varString: return std::string(V.StrView());
    case varOleStr:
    case varUString: return UTF16ToUTF8(V.OleView());
    default: VarCastError(V.VType(), To);
  }
}

std::string Variant::AsString() const { return VarToUTF8(*this, varString); }

std::u16string Variant::AsOleStr() const {
  if (FType == varOleStr || FType == varUString) return std::u16string(OleView());
  return UTF8ToUTF16(VarToUTF8(*this, varOleStr));
}

// The value's own type is returned directly; the rest goes through ToInt64 and the range check.
int32_t Variant::AsInteger() const {
  if (FType == varInteger) return FData.VInteger;
  return ToIntRange<int32_t>(*this, varInteger);
}

int64_t Variant::AsInt64() const {
  if (FType == varInt64) return FData.VInt64;
  return ToInt64(*this, varInt64);
}

int16_t Variant::AsSmallInt() const { return ToIntRange<int16_t>(*this, varSmallint); }
int8_t Variant::AsShortInt() const { return ToIntRange<int8_t>(*this, varShortInt); }
uint8_t Variant::AsByte() const { return ToIntRange<uint8_t>(*this, varByte); }
uint16_t Variant::AsWord() const { return ToIntRange<uint16_t>(*this, varWord); }
uint32_t Variant::AsLongWord() const { return ToIntRange<uint32_t>(*this, varLongWord); }

uint64_t Variant::AsUInt64() const {
  switch (FType) {
    case varUInt64: return FData.VUInt64;
    case varSingle:
    case varDouble:
    case varDate: {
      const double f = FType == varSingle ? FData.VSingle : FData.VDouble;
      const double r = std::nearbyint(f);
      // Checked after rounding: -0.4 becomes -0 and passes as 0, while -0.6 becomes -1 and
      // overflows. The excluded upper bound is 2^64, and NaN fails too.
      if (!(r >= 0 && r < 18446744073709551616.0)) VarOverflowError(FType, varUInt64);
      return static_cast<uint64_t>(r);
    }
    default: {
      const int64_t i = ToInt64(*this, varUInt64);
      if (i < 0) VarOverflowError(FType, varUInt64);
      return static_cast<uint64_t>(i);
    }
  }
}

double Variant::AsDouble() const {
  switch (FType) {
    case varEmpty: return 0;
    case varSmallint: return FData.VSmallInt;
    case varInteger: return FData.VInteger;
    case varShortInt: return FData.VShortInt;
    case varByte: return FData.VByte;
    case varWord: return FData.VWord;
    case varLongWord: return FData.VLongWord;
    // Integers beyond 2^53 may be rounded to the nearest double.
    case varInt64: return static_cast<double>(FData.VInt64);
    case varUInt64: return static_cast<double>(FData.VUInt64);
    case varSingle: return FData.VSingle;
    case varDouble:
    case varDate: return FData.VDouble;
    case varCurrency: return static_cast<double>(FData.VInt64) / Currency::Scale;
    case varBoolean: return FData.VBoolean ? -1.0 : 0.0;
    case varString:
    case varOleStr:
    case varUString: {
      double f;
      if (TryStrToFloat(VarToUTF8(*this, varDouble), f, FormatSettings())) return f;
      VarCastError(FType, varDouble);
    }
    default: VarCastError(FType, varDouble);
  }
}

float Variant::AsSingle() const {
  if (FType == varSingle) return FData.VSingle;
  double d;
  // AsDouble would name Double as the target, so its error is replaced by one that names Single.
  try {
    d = AsDouble();
  } catch (EVariantTypeCastError&) {
    VarCastError(FType, varSingle);
  }
  // Only finite values can overflow; infinities and NaN carry over to the single.
  if (std::isfinite(d) && std::fabs(d) > FLT_MAX) VarOverflowError(FType, varSingle);
  return static_cast<float>(d);
}

Currency Variant::AsCurrency() const {
  // The largest whole number whose scaled form fits in 64 bits, 922337203685477. Integer sources
  // are tested against it before the multiplication, which could otherwise overflow.
  constexpr int64_t kMaxWhole = std::numeric_limits<int64_t>::max() / Currency::Scale;
  switch (FType) {
    case varCurrency: return Currency::FromRaw(FData.VInt64);
    case varEmpty: return Currency{};
    case varBoolean: return Currency::FromRaw(FData.VBoolean ? -Currency::Scale : 0);
    case varSingle:
    case varDouble:
    case varDate: {
      const double f = FType == varSingle ? FData.VSingle : FData.VDouble;
      const double scaled = f * Currency::Scale;
      // The check is made on the scaled value, and its negated form also refuses NaN. Rounding
      // then keeps four decimals.
      if (!(scaled > -9223372036854775808.0 && scaled < 9223372036854775808.0)) VarOverflowError(FType, varCurrency);
      return Currency::FromRaw(static_cast<int64_t>(std::nearbyint(scaled)));
    }
    case varString:
    case varOleStr:
    case varUString: {
      Currency c;
      if (TryStrToCurr(VarToUTF8(*this, varCurrency), c, FormatSettings())) return c;
      VarCastError(FType, varCurrency);
    }
    case varUInt64:
      if (FData.VUInt64 > static_cast<uint64_t>(kMaxWhole)) VarOverflowError(FType, varCurrency);
      return Currency::FromRaw(static_cast<int64_t>(FData.VUInt64) * Currency::Scale);
    default: {
      const int64_t i = ToInt64(*this, varCurrency);
      if (i > kMaxWhole || i < -kMaxWhole) VarOverflowError(FType, varCurrency);
      return Currency::FromRaw(i * Currency::Scale);
    }
  }
}

// Numbers are tested against zero without rounding, so 0.3 is true even though AsInteger makes it
// 0. For currency the raw value is enough, since scaling does not change whether it is zero.
bool Variant::AsBoolean() const {
  switch (FType) {
    case varEmpty: return false;
    case varBoolean: return FData.VBoolean;
    case varUInt64: return FData.VUInt64 != 0;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64: return ToInt64(*this, varBoolean) != 0;
    case varSingle: return FData.VSingle != 0;
    case varDouble:
    case varDate: return FData.VDouble != 0;
    case varCurrency: return FData.VInt64 != 0;
    case varString:
    case varOleStr:
    case varUString: {
      bool b;
      if (TextToBool(VarToUTF8(*this, varBoolean), b)) return b;
      VarCastError(FType, varBoolean);
    }
    default: VarCastError(FType, varBoolean);
  }
}

TDateTime Variant::AsDateTime() const {
  switch (FType) {
    case varDate: return FData.VDouble;
    case varString:
    case varOleStr:
    case varUString: {
      TDateTime d;
      // Text is read as a date or time, not as a number of days.
      if (TryStrToDateTime(VarToUTF8(*this, varDate), d, FormatSettings())) return d;
      VarCastError(FType, varDate);
    }
    // Other types are taken as a count of days, and a cast error is raised again with Date as its
    // target.
    default: try { return AsDouble();
      } catch (EVariantTypeCastError&) {
        VarCastError(FType, varDate);
      }
  }
}

std::string VarToStr(const Variant& V) { return V.IsNull() ? std::string() : V.AsString(); }

std::string VarToStr(const Variant& V, const TFormatSettings& FS) {
  return V.IsNull() ? std::string() : VarToUTF8(V, varString, FS);
}

// Default stands in for null only; an empty variant still gives an empty string.
std::string VarToStrDef(const Variant& V, const std::string& Default) { return V.IsNull() ? Default : V.AsString(); }

// The order of the tests matters: the same type or varVariant returns the value as it is, arrays
// and null included, and a target of empty or null discards any value. After that, arrays and null
// are refused before the conversions start.
Variant VarAsType(const Variant& V, TVarType T) {
  if (T == V.VType() || T == varVariant) return V;
  if (T == varEmpty) return Variant();
  if (T == varNull) return Null();
  if ((T & varArray) || V.IsArray()) VarCastError(V.VType(), T);
  if (V.IsNull()) VarCastError(V.VType(), T);
  switch (T) {
    case varSmallint: return Variant::FromSmallInt(V.AsSmallInt());
    case varInteger: return Variant::FromInteger(V.AsInteger());
    case varSingle: return Variant::FromSingle(V.AsSingle());
    case varDouble: return Variant::FromDouble(V.AsDouble());
    case varCurrency: return Variant::FromCurrency(V.AsCurrency());
    case varDate: return Variant::FromDate(V.AsDateTime());
    case varOleStr: return Variant::FromOleStr(V.AsOleStr());
    case varBoolean: return Variant::FromBoolean(V.AsBoolean());
    case varShortInt: return Variant::FromShortInt(V.AsShortInt());
    case varByte: return Variant::FromByte(V.AsByte());
    case varWord: return Variant::FromWord(V.AsWord());
    case varLongWord: return Variant::FromLongWord(V.AsLongWord());
    case varInt64: return Variant::FromInt64(V.AsInt64());
    case varUInt64: return Variant::FromUInt64(V.AsUInt64());
    case varString: return Variant(V.AsString());
    case varUString: return Variant::FromUString(std::u16string_view(V.AsOleStr()));
    default: VarCastError(V.VType(), T);
  }
}

// ---------------------------------------------------------------------------
// Arrays

namespace {

// The ranges rely on the numeric order of the type codes. Empty, null and types with the array
// flag are refused.
bool IsValidElementType(TVarType T) {
  return (T >= varSmallint && T <= varOleStr) || T == varBoolean || T == varVariant ||
         (T >= varShortInt && T <= varUInt64) || T == varString || T == varUString;
}

[[noreturn]] void NotAnArray() { throw EVariantInvalidArgError("Invalid argument"); }
// A bad dimension and a bad index carry the same text but differ in exception class, which is how
// a handler tells them apart.
[[noreturn]] void BadDim() { throw EVariantBadIndexError("Variant or safe array index out of bounds"); }
[[noreturn]] void OutOfBounds() { throw EVariantArrayBoundsError("Variant or safe array index out of bounds"); }

VarArrBlock* ArrOf(const Variant& A) {
  if (!A.IsArray()) NotAnArray();
  return VA::Arr(A);
}

// Turns one index per dimension into a position in Items, with the last dimension varying fastest.
// For bounds 1..2 and 0..2 the indices (2, 1) give 1 after the first step and 1 * 3 + 1 = 4 after
// the second.
size_t FlatIndex(const VarArrBlock* B, const int* Indices, int Count) {
  if (Count != static_cast<int>(B->Lows.size())) BadDim();
  size_t flat = 0;
  for (int d = 0; d < Count; ++d) {
    // Subtracted in 64 bits, since an index and a low bound of opposite signs can exceed an int.
    const int64_t i = static_cast<int64_t>(Indices[d]) - B->Lows[d];
    if (i < 0 || i >= B->Counts[d]) OutOfBounds();
    flat = flat * static_cast<size_t>(B->Counts[d]) + static_cast<size_t>(i);
  }
  return flat;
}

// Makes the array's block exclusive to A before a write.
VarArrBlock* Unshare(Variant& A) {
  VarArrBlock* b = ArrOf(A);
  if (b->Refs.load(std::memory_order_acquire) == 1) return b;
  const int64_t bytes = ArrBlockBytes(b->Items.size(), b->Lows.size());
  if (b->Items.size() * sizeof(Variant) >= kTimedBytes) TTimeLimit::Check();
  TVarAccount* account = TVarAllocLimit::ChargeBlock(bytes);
  // Returns the charge if making or filling the copy throws. A still holds its old block then.
  TScopeExit refund([&] { GiveBack(account, bytes); });
  auto c = std::make_unique<VarArrBlock>();
  c->ElemType = b->ElemType;
  c->Lows = b->Lows;
  c->Counts = b->Counts;
  c->Items = b->Items;
  refund.Dismiss();
  c->Account = account;
  c->Charged = bytes;
  // A's reference to the old block goes only once the copy is complete. Nothing after this point
  // throws, so A cannot be left with a block it no longer owns.
  ReleaseBlock(A.VType(), b);
  VA::Data(A).VBlock = c.get();
  return c.release();
}

}  // namespace

int Variant::ArrayDimCount() const noexcept { return IsArray() ? static_cast<int>(VA::Arr(*this)->Lows.size()) : 0; }

// Dimensions count from 1, as in ArrayHighBound.
int Variant::ArrayLowBound(int Dim) const {
  const VarArrBlock* b = ArrOf(*this);
  if (Dim < 1 || Dim > static_cast<int>(b->Lows.size())) BadDim();
  return b->Lows[Dim - 1];
}

int Variant::ArrayHighBound(int Dim) const {
  const VarArrBlock* b = ArrOf(*this);
  if (Dim < 1 || Dim > static_cast<int>(b->Lows.size())) BadDim();
  // A dimension without elements reports one less than its low bound, for example -1 for a low
  // bound of 0.
  return b->Lows[Dim - 1] + b->Counts[Dim - 1] - 1;
}

TVarType Variant::ArrayElementType() const noexcept { return IsArray() ? VA::Arr(*this)->ElemType : 0; }

int Variant::ArrayElementCount() const noexcept {
  // The cast fits because VarArrayCreate refuses totals above the int range.
  return IsArray() ? static_cast<int>(VA::Arr(*this)->Items.size()) : 0;
}

Variant Variant::GetElement(const int* Indices, int Count) const {
  const VarArrBlock* b = ArrOf(*this);
  return b->Items[FlatIndex(b, Indices, Count)];
}

// Flat counts from 0 in storage order, whatever the low bounds are. The reference points into the
// block and does not outlive it.
const Variant& Variant::ElementAt(int Flat) const {
  const VarArrBlock* b = ArrOf(*this);
  if (Flat < 0 || static_cast<size_t>(Flat) >= b->Items.size()) OutOfBounds();
  return b->Items[static_cast<size_t>(Flat)];
}

void Variant::PutElement(const int* Indices, int Count, const Variant& Value) {
  const VarArrBlock* b = ArrOf(*this);
  const size_t flat = FlatIndex(b, Indices, Count);
  // Convert before unsharing so a failed conversion leaves the array as it was.
  Variant v = b->ElemType == varVariant ? Value : VarAsType(Value, b->ElemType);
  // Value may refer to an element of this same array; it has been copied or converted into v
  // before the block can be replaced.
  Unshare(*this)->Items[flat] = std::move(v);
}

// The block is made exclusive first, so a write through the reference does not reach other holders
// at that moment. Unlike PutElement, such a write is not converted to the element type.
Variant& Variant::ElementRef(const int* Indices, int Count) {
  const size_t flat = FlatIndex(ArrOf(*this), Indices, Count);
  return Unshare(*this)->Items[flat];
}

// Bounds holds a low and a high for each dimension. Elements start as the empty value converted to
// ElementType, such as 0, False or an empty string, or stay empty for varVariant.
Variant VarArrayCreate(const std::vector<int>& Bounds, TVarType ElementType) {
  if (Bounds.empty() || Bounds.size() % 2 != 0 || !IsValidElementType(ElementType))
    throw EVariantError("Variant array cannot be created");
  auto* b = new VarArrBlock;
  // From here result owns the block, so each throw below frees it.
  Variant result = MakeWithBlock(static_cast<TVarType>(varArray | ElementType), b);
  b->ElemType = ElementType;
  b->Lows.reserve(Bounds.size() / 2);
  b->Counts.reserve(Bounds.size() / 2);
  size_t total = 1;
  for (size_t i = 0; i < Bounds.size(); i += 2) {
    // Computed in 64 bits because the full int range exceeds an int. A high bound one below the
    // low gives 0 and is allowed; anything lower is an error.
    const int64_t count = static_cast<int64_t>(Bounds[i + 1]) - Bounds[i] + 1;
    if (count < 0 || count > std::numeric_limits<int>::max()) throw EVariantError("Variant array cannot be created");
    b->Lows.push_back(Bounds[i]);
    b->Counts.push_back(static_cast<int>(count));
    // Divides instead of multiplying so that the test itself cannot overflow. For 65536 by 32768
    // the quotient is 65535, less than the 65536 so far, and the array is refused.
    if (count != 0 && total > static_cast<size_t>(std::numeric_limits<int>::max()) / count)
      throw EVariantError("Variant array cannot be created");
    total *= static_cast<size_t>(count);
  }
  const Variant zero = ElementType == varVariant ? Variant() : VarAsType(Variant(), ElementType);
  // Charged before the elements exist; the block gives them back when freed.
  const int64_t bytes = ArrBlockBytes(total, b->Lows.size());
  if (total * sizeof(Variant) >= kTimedBytes) TTimeLimit::Check();
  TVarAccount* account = TVarAllocLimit::ChargeBlock(bytes);
  TScopeExit refund([&] { GiveBack(account, bytes); });
  b->Items.assign(total, zero);
  // The block takes over the charge only after the guard is dismissed. If it had the account
  // earlier, a throw while filling would give the bytes back twice.
  refund.Dismiss();
  b->Account = account;
  b->Charged = bytes;
  return result;
}

Variant VarArrayCreate(int Low, int High, TVarType ElementType) {
  return VarArrayCreate(std::vector<int>{Low, High}, ElementType);
}

Variant VarArrayOf(const std::vector<Variant>& Values) {
  // No values make the bounds 0..-1, an array with no elements. Otherwise the count equals
  // Values.size(), so replacing Items below keeps the bounds true.
  Variant a = VarArrayCreate(0, static_cast<int>(Values.size()) - 1, varVariant);
  VA::Arr(a)->Items = Values;
  return a;
}

Variant VarArrayOf(std::initializer_list<Variant> Values) { return VarArrayOf(std::vector<Variant>(Values)); }

int VarArrayDimCount(const Variant& A) noexcept { return A.ArrayDimCount(); }
int VarArrayLowBound(const Variant& A, int Dim) { return A.ArrayLowBound(Dim); }
int VarArrayHighBound(const Variant& A, int Dim) { return A.ArrayHighBound(Dim); }

Variant VarArrayGet(const Variant& A, std::initializer_list<int> Indices) { return A.GetElement(Indices); }

void VarArrayPut(Variant& A, const Variant& Value, std::initializer_list<int> Indices) { A.PutElement(Indices, Value); }

// Changes the high bound of the last dimension only. The elements are copied into a new array, and
// any added ones have the initial value of the element type.
void VarArrayRedim(Variant& A, int HighBound) {
  const VarArrBlock* old = ArrOf(A);
  const size_t dims = old->Lows.size();
  const int64_t newCount = static_cast<int64_t>(HighBound) - old->Lows[dims - 1] + 1;
  if (newCount < 0) OutOfBounds();
  std::vector<int> bounds;
  for (size_t d = 0; d < dims; ++d) {
    bounds.push_back(old->Lows[d]);
    bounds.push_back(d + 1 == dims ? HighBound : old->Lows[d] + old->Counts[d] - 1);
  }
  Variant fresh = VarArrayCreate(bounds, old->ElemType);
  VarArrBlock* nb = VA::Arr(fresh);
  // Rows are runs of the last dimension: copy the common prefix of each.
  const size_t oldLast = static_cast<size_t>(old->Counts[dims - 1]);
  const size_t newLast = static_cast<size_t>(newCount);
  // An empty last dimension means there is nothing to copy, and the test avoids dividing by zero.
  const size_t rows = oldLast ? old->Items.size() / oldLast : 0;
  const size_t keep = std::min(oldLast, newLast);
  // The row length changes, so positions move: with 2 rows going from 3 to 4 columns, the last old
  // element moves from 1 * 3 + 2 = 5 to 1 * 4 + 2 = 6. Position 7 keeps its initial value.
  for (size_t r = 0; r < rows; ++r)
    for (size_t k = 0; k < keep; ++k) nb->Items[r * newLast + k] = old->Items[r * oldLast + k];
  // A is replaced last, so a failure above leaves it intact. This may free the block that old
  // points to, so old must not be used afterwards.
  A = std::move(fresh);
}
