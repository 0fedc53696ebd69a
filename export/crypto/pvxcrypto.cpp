/*
 * Computes message digests, RC4 and AES encryption, AES in CBC mode and random 32-bit numbers.
 * Hash input collects in the base class's chunk buffer, and each full chunk goes to the subclass's
 * Process, which folds it into the running state. GetDigest pads the message through Finish and
 * then reads that state, so it alters the state, and Reset must come before the next message. The
 * lookup tables are computed on first use and shared by the hashes and AES. RC4 and CBC carry
 * state between calls, so data must reach them in stream order.
 */
#include "export/crypto/pvxcrypto.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "export/pvxbytes.h"
#include "rtl/streams.h"

namespace {

// N must lie in 1..31: with 0 the right shift would be by 32, which is undefined for a 32-bit
// value.
inline uint32_t RotLeft(uint32_t A, int N) { return (A << N) | (A >> (32 - N)); }

inline uint32_t GetBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// GF(2^8) product under the given reduction polynomial (0x11D Whirlpool,
// 0x11B AES).
uint8_t GMul(uint8_t a, uint8_t b, unsigned Poly) {
  // Shift-and-add multiplication in which adding is XOR; x is reduced whenever it reaches bit 8.
  // For 0x80 * 2 under 0x11B, x becomes 0x100, reduces to 0x1B, and that is the result.
  unsigned x = a, r = 0;
  while (b) {
    if (b & 1) r ^= x;
    b >>= 1;
    x <<= 1;
    if (x & 0x100) x ^= Poly;
  }
  return static_cast<uint8_t>(r);
}

// The same product for 4-bit values, reduced by 0x13: 8 * 2 gives 0x10, then 3. Arguments must be
// below 16.
uint8_t GMul4(uint8_t a, uint8_t b) {
  unsigned x = a, r = 0;
  while (b) {
    if (b & 1) r ^= x;
    b >>= 1;
    x <<= 1;
    if (x & 0x10) x ^= 0x13;
  }
  return static_cast<uint8_t>(r);
}

struct TCryptoTables {
  // Entry i is the integer part of |sin(i + 1)| * 2^32, the angle in radians.
  uint32_t MD5Sine[64];
  uint8_t WhirlSBox[256];
  uint8_t WhirlMul[10][256];  // [a][b] = a * b for a = 1..9
  uint8_t AESSBox[256];
  uint8_t AESIBox[256];
  uint8_t AESMul[15][256];  // [a][b] = a * b under 0x11B, for the mixing rows

  TCryptoTables() {
    for (int i = 0; i < 64; ++i)
      MD5Sine[i] =
          static_cast<uint32_t>(std::floor(std::fabs(std::sin(static_cast<long double>(i + 1))) * 4294967296.0L));

    // Whirlpool S-box from its 4-bit mini-boxes.
    uint8_t E[16], EInv[16];
    // E lists the successive powers of 0xB (1, 0xB, 9, ...). These 15 values are the nonzero
    // nibbles, and the 0 put last makes E a permutation, so the loop below fills every entry of
    // EInv.
    uint8_t x = 1;
    for (int i = 0; i < 15; ++i) {
      E[i] = x;
      x = GMul4(x, 0xB);
    }
    E[15] = 0;
    for (int i = 0; i < 16; ++i) EInv[E[i]] = static_cast<uint8_t>(i);
    static const uint8_t R[16] = {7, 0xC, 0xB, 0xD, 0xE, 4, 9, 0xF, 6, 3, 8, 0xA, 2, 5, 1, 0};
    // For u = 0: a = E[0] = 1, b = EInv[0] = 15, r = R[14] = 1, so the entry is E[0] << 4 |
    // EInv[14] = 0x18.
    for (int u = 0; u < 256; ++u) {
      uint8_t a = E[u >> 4], b = EInv[u & 15];
      uint8_t r = R[a ^ b];
      WhirlSBox[u] = static_cast<uint8_t>((E[a ^ r] << 4) | EInv[b ^ r]);
    }
    for (int a = 0; a < 10; ++a)
      for (int b = 0; b < 256; ++b) WhirlMul[a][b] = GMul(static_cast<uint8_t>(a), static_cast<uint8_t>(b), 0x11D);

    // AES S-box: inverse in GF(2^8), then the affine map with 0x63.
    for (int v = 0; v < 256; ++v) {
      // Zero has no inverse and keeps 0, which makes AESSBox[0] equal to 0x63.
      uint8_t inv = 0;
      if (v != 0)
        for (int c = 1; c < 256; ++c)
          if (GMul(static_cast<uint8_t>(v), static_cast<uint8_t>(c), 0x11B) == 1) {
            inv = static_cast<uint8_t>(c);
            break;
          }
      uint8_t s = inv;
      uint8_t res = 0x63;
      // XORs in the inverse and its left rotations by 1 to 4. For v = 1 the inverse is 1, the five
      // terms give 0x1F, and 0x1F ^ 0x63 = 0x7C.
      for (int k = 0; k < 5; ++k) {
        res ^= s;
        s = static_cast<uint8_t>((s << 1) | (s >> 7));
      }
      AESSBox[v] = res;
    }
    // Swapping index and value inverts the box; this fills all 256 entries because the S-box is a
    // permutation.
    for (int v = 0; v < 256; ++v) AESIBox[AESSBox[v]] = static_cast<uint8_t>(v);
    for (int a = 0; a < 15; ++a)
      for (int b = 0; b < 256; ++b) AESMul[a][b] = GMul(static_cast<uint8_t>(a), static_cast<uint8_t>(b), 0x11B);
  }
};

// A local static is constructed once, on the first call, even when several threads arrive
// together.
const TCryptoTables& Tables() {
  static const TCryptoTables t;
  return t;
}

}  // namespace

// ---------------------------------------------------------------- hashes

ECryptoHashUnknown::ECryptoHashUnknown(const std::string& Name)
    : ECryptoHash("Hash function " + Name + " is unknown") {}

// Touching the tables here puts the cost of building them on the first hash object rather than on
// its first chunk.
TCryptoHash::TCryptoHash(int ChunkSize) : FChunk(static_cast<size_t>(ChunkSize), 0) { Tables(); }

// Names are matched exactly, case included. An unknown name gives nullptr, which Hash turns into
// ECryptoHashUnknown.
std::unique_ptr<TCryptoHash> TCryptoHash::Create(const std::string& Name) {
  if (Name == "MD5") return std::make_unique<TCryptoMD5>();
  if (Name == "SHA1") return std::make_unique<TCryptoSHA1>();
  if (Name == "Whirlpool") return std::make_unique<TCryptoWhirlpool>();
  if (Name == "Jenkins") return std::make_unique<TCryptoJenkins>();
  return nullptr;
}

// A DigestSize below the digest's length yields its leading bytes; a larger one leaves the rest of
// Digest untouched.
void TCryptoHash::Hash(const std::string& Name, void* Digest, int DigestSize, const void* Data, int64_t Size) {
  std::unique_ptr<TCryptoHash> h = Create(Name);
  if (!h) throw ECryptoHashUnknown(Name);
  h->Push(Data, Size);
  h->GetDigest(Digest, DigestSize);
}

void TCryptoHash::Hash(const std::string& Name, void* Digest, int DigestSize, const std::string& S) {
  Hash(Name, Digest, DigestSize, S.data(), static_cast<int64_t>(S.size()));
}

// FLength counts the bytes since Reset, and its remainder by the chunk size is the next free
// place. A chunk is processed the moment it fills, so a full one never waits in the buffer.
void TCryptoHash::Push(uint8_t B) {
  const int64_t cs = ChunkSize();
  FChunk[static_cast<size_t>(FLength % cs)] = B;
  ++FLength;
  if (FLength % cs == 0) Process(FChunk.data());
}

void TCryptoHash::Push(const void* Data, int64_t Size) {
  if (Size <= 0) return;
  const int64_t cs = ChunkSize();
  // Must be read before FLength advances. With 60 bytes waiting in a 64-byte chunk, a push of 10
  // copies 4, processes the chunk and leaves 6 at its start.
  int64_t pos = FLength % cs;
  FLength += Size;
  auto* p = static_cast<const uint8_t*>(Data);
  while (Size > 0) {
    int64_t n = std::min(Size, cs - pos);
    std::memcpy(FChunk.data() + pos, p, static_cast<size_t>(n));
    p += n;
    Size -= n;
    pos += n;
    if (pos == cs) {
      Process(FChunk.data());
      pos = 0;
    }
  }
}

void TCryptoHash::Push(TStream* Stream) {
  // Hashes the stream from its beginning, whatever its position was, and adds to the bytes already
  // pushed. A read that returns 0 or less ends the loop.
  Stream->SetPosition(0);
  std::vector<uint8_t> buf(FChunk.size());
  for (;;) {
    int64_t n = Stream->Read(buf.data(), static_cast<int64_t>(buf.size()));
    if (n <= 0) break;
    Push(buf.data(), n);
  }
}

// The buffer needs no clearing, since its bytes are overwritten before they are next processed.
void TCryptoHash::Reset() { FLength = 0; }

void TCryptoHash::Finish(int LengthSize, bool Straight) {
  // Taken before padding, because the pushes below advance FLength. With a 64-byte chunk and an
  // 8-byte length field, a 3-byte message gets 0x80 at 3, zeros to 55 and the length 24 at 56. A
  // 56-byte message has no room left after its 0x80, so the zeros run on into a second chunk.
  const uint64_t bits = static_cast<uint64_t>(FLength) * 8;
  const int64_t cs = ChunkSize();
  Push(uint8_t(0x80));
  while (FLength % cs != cs - LengthSize) Push(uint8_t(0));
  uint8_t* field = FChunk.data() + (cs - LengthSize);
  std::memset(field, 0, static_cast<size_t>(LengthSize));
  // The bit count has 64 bits; in a longer field the remaining bytes stay zero.
  const int n = std::min(LengthSize, 8);
  for (int k = 0; k < n; ++k) {
    uint8_t b = static_cast<uint8_t>(bits >> (8 * k));
    // Straight puts the lowest byte first at the start of the field; otherwise the number is
    // big-endian and ends at the field's last byte.
    if (Straight)
      field[k] = b;
    else
      field[LengthSize - 1 - k] = b;
  }
  // The length field was written straight into the buffer, bypassing Push, so the last chunk has
  // to be processed explicitly.
  Process(FChunk.data());
}

// MD5

TCryptoMD5::TCryptoMD5() : TCryptoHash(64) { Reset(); }

void TCryptoMD5::Reset() {
  TCryptoHash::Reset();
  FState[0] = 0x67452301;
  FState[1] = 0xEFCDAB89;
  FState[2] = 0x98BADCFE;
  FState[3] = 0x10325476;
}

void TCryptoMD5::Process(const uint8_t* Chunk) {
  static const int Shift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
  const uint32_t* T = Tables().MD5Sine;
  uint32_t X[16];
  for (int k = 0; k < 16; ++k) X[k] = GetLE32(Chunk + 4 * k);
  uint32_t a = FState[0], b = FState[1], c = FState[2], d = FState[3];
  // Each round of 16 steps reads all 16 words in its own order, given by g: step 17 takes word (5
  // * 17 + 1) % 16 = 6. Unsigned sums wrap modulo 2^32, as the algorithm requires.
  for (int step = 0; step < 64; ++step) {
    const int round = step / 16;
    uint32_t f;
    int g;
    switch (round) {
      case 0:
        f = (b & c) | (~b & d);
        g = step;
        break;
      case 1:
        f = (b & d) | (c & ~d);
        g = (5 * step + 1) % 16;
        break;
      case 2:
        f = b ^ c ^ d;
        g = (3 * step + 5) % 16;
        break;
      default:
        f = c ^ (b | ~d);
        g = (7 * step) % 16;
        break;
    }
    uint32_t tmp = d;
    d = c;
    c = b;
    b = b + RotLeft(a + f + X[g] + T[step], Shift[round][step % 4]);
    a = tmp;
  }
  FState[0] += a;
  FState[1] += b;
  FState[2] += c;
  FState[3] += d;
}

void TCryptoMD5::GetDigest(void* Digest, int Size) {
  Finish(8, true);
  uint8_t out[16];
  // MD5 stores its words lowest byte first, matching the little-endian length requested from
  // Finish.
  for (int k = 0; k < 4; ++k)
    for (int m = 0; m < 4; ++m) out[4 * k + m] = static_cast<uint8_t>(FState[k] >> (8 * m));
  if (Size > 0) std::memcpy(Digest, out, static_cast<size_t>(std::min(Size, 16)));
}

// SHA-1

TCryptoSHA1::TCryptoSHA1() : TCryptoHash(64) { Reset(); }

void TCryptoSHA1::Reset() {
  TCryptoHash::Reset();
  FState[0] = 0x67452301;
  FState[1] = 0xEFCDAB89;
  FState[2] = 0x98BADCFE;
  FState[3] = 0x10325476;
  FState[4] = 0xC3D2E1F0;
}

void TCryptoSHA1::Process(const uint8_t* Chunk) {
  uint32_t W[80];
  for (int t = 0; t < 16; ++t) W[t] = GetBE32(Chunk + 4 * t);
  // Stretches the 16 big-endian message words to 80, one per step; each new word depends on four
  // earlier ones, so the order matters.
  for (int t = 16; t < 80; ++t) W[t] = RotLeft(W[t - 3] ^ W[t - 8] ^ W[t - 14] ^ W[t - 16], 1);
  uint32_t a = FState[0], b = FState[1], c = FState[2], d = FState[3], e = FState[4];
  for (int t = 0; t < 80; ++t) {
    uint32_t f, k;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    uint32_t tmp = RotLeft(a, 5) + f + e + k + W[t];
    e = d;
    d = c;
    c = RotLeft(b, 30);
    b = a;
    a = tmp;
  }
  FState[0] += a;
  FState[1] += b;
  FState[2] += c;
  FState[3] += d;
  FState[4] += e;
}

void TCryptoSHA1::GetDigest(void* Digest, int Size) {
  Finish(8, false);
  uint8_t out[20];
  // Highest byte first, the reverse of MD5.
  for (int k = 0; k < 5; ++k)
    for (int m = 0; m < 4; ++m) out[4 * k + m] = static_cast<uint8_t>(FState[k] >> (24 - 8 * m));
  if (Size > 0) std::memcpy(Digest, out, static_cast<size_t>(std::min(Size, 20)));
}

// Whirlpool

namespace {

// One round of W: S-box, cyclic column shift, row diffusion, key addition.
void WhirlRound(TCryptoWhirlpoolMatrix& A, const TCryptoWhirlpoolMatrix& Key) {
  const TCryptoTables& t = Tables();
  static const int Cir[8] = {1, 1, 4, 1, 8, 5, 2, 9};
  TCryptoWhirlpoolMatrix s;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) s[i][j] = t.WhirlSBox[A[(i - j + 8) & 7][j]];
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      uint8_t v = 0;
      // Multiplies the row by a circulant matrix whose first row is Cir. The largest factor is 9,
      // which is why WhirlMul stops there.
      for (int k = 0; k < 8; ++k) v ^= t.WhirlMul[Cir[(j - k + 8) & 7]][s[i][k]];
      A[i][j] = v ^ Key[i][j];
    }
}

}  // namespace

TCryptoWhirlpool::TCryptoWhirlpool() : TCryptoHash(64) { Reset(); }

void TCryptoWhirlpool::Reset() {
  TCryptoHash::Reset();
  for (auto& row : FState) row.fill(0);
}

void TCryptoWhirlpool::Process(const uint8_t* Chunk) {
  const TCryptoTables& t = Tables();
  TCryptoWhirlpoolMatrix block, K = FState, state;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      block[i][j] = Chunk[8 * i + j];
      state[i][j] = block[i][j] ^ K[i][j];
    }
  // The previous state serves as the cipher key. Each pass first derives the next round key, using
  // eight S-box entries as its constant, and then applies it to the state; swapping the two calls
  // would use a stale key.
  for (int r = 1; r <= 10; ++r) {
    TCryptoWhirlpoolMatrix c{};
    for (int j = 0; j < 8; ++j) c[0][j] = t.WhirlSBox[8 * (r - 1) + j];
    WhirlRound(K, c);
    WhirlRound(state, K);
  }
  // Mixing the old state and the block back in keeps the step from being undone by simply running
  // the cipher backwards.
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) FState[i][j] ^= state[i][j] ^ block[i][j];
}

void TCryptoWhirlpool::GetDigest(void* Digest, int Size) {
  // Whirlpool's length field takes 32 bytes, of which Finish can fill the last 8.
  Finish(32, false);
  uint8_t out[64];
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) out[8 * i + j] = FState[i][j];
  if (Size > 0) std::memcpy(Digest, out, static_cast<size_t>(std::min(Size, 64)));
}

// Jenkins one-at-a-time

TCryptoJenkins::TCryptoJenkins() : TCryptoHash(64) { Reset(); }

void TCryptoJenkins::Reset() {
  TCryptoHash::Reset();
  FState = 0;
}

// Padding and length bytes pass through this same mixing, so the digest depends on them as well as
// on the message.
void TCryptoJenkins::Process(const uint8_t* Chunk) {
  uint32_t h = FState;
  for (int k = 0; k < ChunkSize(); ++k) {
    h += Chunk[k];
    h += h << 10;
    h ^= h >> 6;
  }
  FState = h;
}

void TCryptoJenkins::Finish(int LengthSize, bool Straight) {
  // Padding has to be absorbed before the closing shifts, which run once per digest.
  TCryptoHash::Finish(LengthSize, Straight);
  uint32_t h = FState;
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  FState = h;
}

void TCryptoJenkins::GetDigest(void* Digest, int Size) {
  Finish(ChunkSize() / 2, true);
  uint8_t out[4];
  for (int m = 0; m < 4; ++m) out[m] = static_cast<uint8_t>(FState >> (8 * m));
  if (Size > 0) std::memcpy(Digest, out, static_cast<size_t>(std::min(Size, 4)));
}

// ---------------------------------------------------------------- RC4

void TCryptoRC4::Init(const void* Key, int Len) {
  auto* k = static_cast<const uint8_t*>(Key);
  for (int n = 0; n < 256; ++n) S[n] = static_cast<uint8_t>(n);
  uint8_t a = 0;
  int kp = 0;
  for (int n = 0; n < 256; ++n) {
    // A key shorter than 256 bytes repeats, a longer one counts only up to byte 256, and an empty
    // one adds nothing. The sum wraps at 256, so it is a valid index.
    a = static_cast<uint8_t>(a + S[n] + (Len > 0 ? k[kp] : 0));
    std::swap(S[n], S[a]);
    if (++kp >= Len) kp = 0;
  }
  i = 0;
  j = 0;
}

// XOR with the key stream both encrypts and decrypts. The position carries over, so 10 bytes and
// then 6 equal 16 at once. A null Data advances the key stream by Size without writing.
void TCryptoRC4::Encrypt(void* Data, int64_t Size) {
  auto* p = static_cast<uint8_t*>(Data);
  for (int64_t k = 0; k < Size; ++k) {
    i = static_cast<uint8_t>(i + 1);
    j = static_cast<uint8_t>(j + S[i]);
    std::swap(S[i], S[j]);
    if (p) p[k] ^= S[static_cast<uint8_t>(S[i] + S[j])];
  }
}

// ---------------------------------------------------------------- AES

namespace {

void AddRoundKey(TCryptoAESMatrix& A, const TCryptoAESMatrix& K) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) A[r][c] ^= K[r][c];
}

void SubBytes(TCryptoAESMatrix& A, const uint8_t* Box) {
  for (auto& row : A)
    for (auto& b : row) b = Box[b];
}

// Row r rotates left by r (Dir = 1) or right by r (Dir = -1).
void ShiftRows(TCryptoAESMatrix& A, int Dir) {
  // Row 0 stays put. In row 1, column 0 takes the old column 1 for Dir = 1 and the old column 3
  // for Dir = -1.
  for (int r = 1; r < 4; ++r) {
    std::array<uint8_t, 4> row = A[r];
    for (int c = 0; c < 4; ++c) A[r][c] = row[(c + Dir * r + 8) & 3];
  }
}

void MixColumns(TCryptoAESMatrix& A, const uint8_t (&Row)[4]) {
  const auto& mul = Tables().AESMul;
  for (int c = 0; c < 4; ++c) {
    // The column is copied because A is overwritten while all four old values are still needed.
    uint8_t col[4] = {A[0][c], A[1][c], A[2][c], A[3][c]};
    for (int r = 0; r < 4; ++r) {
      uint8_t v = 0;
      for (int k = 0; k < 4; ++k) v ^= mul[Row[(k - r + 4) & 3]][col[k]];
      A[r][c] = v;
    }
  }
}

// First rows of two circulant matrices that are inverses of each other: 14*2 ^ 11*1 ^ 13*1 ^ 9*3 =
// 1 in the field.
const uint8_t EncRow[4] = {2, 3, 1, 1};
const uint8_t DecRow[4] = {14, 11, 13, 9};

}  // namespace

TCryptoAES::TCryptoAES(const uint8_t* Key, int KeyLen) {
  if (KeyLen != 16 && KeyLen != 24 && KeyLen != 32) {
    char msg[64];
    std::snprintf(msg, sizeof msg, "AES-%d is undefined", KeyLen * 8);
    throw ECryptoAESInvalidKeyLength(msg);
  }
  const TCryptoTables& t = Tables();
  const int Nk = KeyLen / 4;
  // Keys of 16, 24 and 32 bytes give 10, 12 and 14 rounds, with one more round key than rounds.
  FNr = Nk + 6;
  const int total = 4 * (FNr + 1);
  std::vector<std::array<uint8_t, 4>> w(static_cast<size_t>(total));
  for (int k = 0; k < Nk; ++k)
    for (int b = 0; b < 4; ++b) w[k][b] = Key[4 * k + b];
  uint8_t rcon = 1;
  for (int k = Nk; k < total; ++k) {
    std::array<uint8_t, 4> temp = w[k - 1];
    if (k % Nk == 0) {
      // Rotates the word by one byte and substitutes it; the right side is complete before temp is
      // overwritten.
      temp = {t.AESSBox[temp[1]], t.AESSBox[temp[2]], t.AESSBox[temp[3]], t.AESSBox[temp[0]]};
      temp[0] ^= rcon;
      rcon = GMul(rcon, 2, 0x11B);
    } else if (Nk > 6 && k % Nk == 4) {
      // Reached only with 32-byte keys, where Nk is 8.
      for (auto& b : temp) b = t.AESSBox[b];
    }
    for (int b = 0; b < 4; ++b) w[k][b] = w[k - Nk][b] ^ temp[b];
  }
  FW.resize(static_cast<size_t>(FNr + 1));
  // Each schedule word becomes a column of a round key: word 5 is column 1 of FW[1].
  for (int k = 0; k < total; ++k)
    for (int b = 0; b < 4; ++b) FW[k / 4][b][k % 4] = w[k][b];
}

void TCryptoAES::EncryptBlock(TCryptoAESMatrix& A) const {
  const TCryptoTables& t = Tables();
  AddRoundKey(A, FW[0]);
  for (int r = 1; r < FNr; ++r) {
    SubBytes(A, t.AESSBox);
    ShiftRows(A, 1);
    MixColumns(A, EncRow);
    AddRoundKey(A, FW[r]);
  }
  // The last round has no MixColumns, and DecryptBlock relies on that.
  SubBytes(A, t.AESSBox);
  ShiftRows(A, 1);
  AddRoundKey(A, FW[FNr]);
}

void TCryptoAES::DecryptBlock(TCryptoAESMatrix& A) const {
  const TCryptoTables& t = Tables();
  AddRoundKey(A, FW[FNr]);
  for (int r = FNr - 1; r >= 1; --r) {
    ShiftRows(A, -1);
    SubBytes(A, t.AESIBox);
    // The key must come off before the columns are unmixed, mirroring the encryption order.
    // ShiftRows and SubBytes may trade places, since substitution ignores a byte's position.
    AddRoundKey(A, FW[r]);
    MixColumns(A, DecRow);
  }
  ShiftRows(A, -1);
  SubBytes(A, t.AESIBox);
  AddRoundKey(A, FW[0]);
}

void TCryptoAES::Encrypt(TCryptoAESMatrix& A) { EncryptBlock(A); }
void TCryptoAES::Decrypt(TCryptoAESMatrix& A) { DecryptBlock(A); }

namespace {
TCryptoAESMatrix LoadBlock(const void* Input) {
  auto* p = static_cast<const uint8_t*>(Input);
  TCryptoAESMatrix m;
  // Bytes fill the matrix column by column: byte 5 lands in row 1, column 1.
  for (int n = 0; n < 16; ++n) m[n % 4][n / 4] = p[n];
  return m;
}
void StoreBlock(void* Output, const TCryptoAESMatrix& m) {
  auto* p = static_cast<uint8_t*>(Output);
  for (int n = 0; n < 16; ++n) p[n] = m[n % 4][n / 4];
}
}  // namespace

void TCryptoAES::Encrypt(void* Output, const void* Input) {
  // Working on a copy lets Output and Input be the same 16 bytes.
  TCryptoAESMatrix m = LoadBlock(Input);
  Encrypt(m);
  StoreBlock(Output, m);
}

void TCryptoAES::Decrypt(void* Output, const void* Input) {
  TCryptoAESMatrix m = LoadBlock(Input);
  Decrypt(m);
  StoreBlock(Output, m);
}

TCryptoAES_CBC::TCryptoAES_CBC(const uint8_t* Key, int KeyLen, const void* IV) : TCryptoAES(Key, KeyLen) {
  // IV must supply 16 bytes; C then holds the previous ciphertext block.
  C = LoadBlock(IV);
}

void TCryptoAES_CBC::Encrypt(TCryptoAESMatrix& A) {
  AddRoundKey(A, C);
  EncryptBlock(A);
  C = A;
}

void TCryptoAES_CBC::Decrypt(TCryptoAESMatrix& A) {
  TCryptoAESMatrix T = C;
  // The ciphertext is saved before DecryptBlock overwrites it, as the next block needs it; T keeps
  // the one this block needs.
  C = A;
  DecryptBlock(A);
  AddRoundKey(A, T);
}

// ---------------------------------------------------------------- CMWC

void CryptoRandomBytes(void* Buffer, size_t Size) {
  auto* p = static_cast<uint8_t*>(Buffer);
  size_t done = 0;
  while (done < Size) {
    // May deliver fewer bytes than asked, hence the loop. An interrupted call is retried; other
    // failures fall through to the device, which continues from done.
    ssize_t n = getrandom(p + done, Size - done, 0);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  if (done == Size) return;
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    while (done < Size) {
      ssize_t n = ::read(fd, p + done, Size - done);
      if (n > 0)
        done += static_cast<size_t>(n);
      else if (!(n < 0 && errno == EINTR))
        break;
    }
    ::close(fd);
  }
  // Throws rather than hand back a partly filled buffer.
  if (done != Size) throw ECryptoHash("No source of random bytes is available");
}

TCryptoCMWC::TCryptoCMWC(uint32_t A, int R) : FMultiplier(A), FSeed(static_cast<size_t>(R > 0 ? R : 1)) {
  CryptoRandomBytes(FSeed.data(), FSeed.size() * sizeof(uint32_t));
}

// An empty seed becomes a single zero word, because Next reads an element unconditionally.
TCryptoCMWC::TCryptoCMWC(uint32_t A, const std::vector<uint32_t>& Seed)
    : FMultiplier(A), FSeed(Seed.empty() ? std::vector<uint32_t>(1, 0) : Seed) {}

uint32_t TCryptoCMWC::Next() {
  // Cannot overflow: the largest product plus the largest carry is still below 2^64. With word
  // 0x80000000, multiplier 4 and carry 1, t is 2^33 + 1, so the result is 1 and the new carry 2.
  uint64_t t = static_cast<uint64_t>(FSeed[FNext]) * FMultiplier + FCarry;
  FSeed[FNext] = static_cast<uint32_t>(t);
  FCarry = static_cast<uint32_t>(t >> 32);
  uint32_t result = FSeed[FNext];
  if (++FNext >= static_cast<int>(FSeed.size())) FNext = 0;
  return result;
}
