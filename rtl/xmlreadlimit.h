// What reading an XML document may take in memory, for every reader of
// the text form (the component set's documents and the script engine's
// programs): at most pvxXMLReadMultiple times the bytes read so far, and
// at least pvxXMLReadFloor. The limit grows with the bytes as they are
// consumed, not with the bytes the stream holds: blanks or a sparse tail
// after a document buy it nothing. The system's own documents take less
// than 5 times their size at any point of the reading; one of millions of
// empty elements takes over 30 times and is refused within the floor.
#pragma once

#include <cstdint>
#include <string>

constexpr int64_t pvxXMLReadMultiple = 16;
constexpr int64_t pvxXMLReadFloor = int64_t{16} << 20;

// The limit once ARead bytes of a document have been consumed.
int64_t pvxXMLReadLimit(int64_t ARead);

// The message of a document refused at ALimit bytes.
std::string pvxXMLTooLargeMessage(int64_t ALimit);

// The limit of one document being read: that of the bytes consumed,
// lowered by a cap (the innermost TXMLReadCap of the thread when the
// budget is made, and any lower one set).
class TXMLReadBudget {
public:
  TXMLReadBudget();
  void LowerCap(int64_t ABytes) {
    if (ABytes < FCap) FCap = ABytes;
  }
  int64_t Limit(int64_t ARead) const {
    const int64_t l = pvxXMLReadLimit(ARead);
    return l < FCap ? l : FCap;
  }

private:
  int64_t FCap;
};

// While open on a thread, the documents read there take at most ABytes
// whatever their size: for a caller that already holds the bytes they are
// read from within a budget of its own (a cube file's stored layouts).
// Scopes nest; the lowest cap counts.
class TXMLReadCap {
public:
  explicit TXMLReadCap(int64_t ABytes);
  ~TXMLReadCap();
  TXMLReadCap(const TXMLReadCap&) = delete;
  TXMLReadCap& operator=(const TXMLReadCap&) = delete;
  // The cap in force on this thread (INT64_MAX without a scope).
  static int64_t Current();

private:
  int64_t FOuter;
};

// Hands the heap's free pages back to the system: a refused document
// frees millions of small blocks that would otherwise stay with the
// process.
void pvxReturnFreedMemory();
