// The back end of the formula compiler: operand classes, BIFF8 token bytes,
// the worksheet function table and the FORMULA cell.
#include "export/biff8/biff_formula.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>

#include "export/pvxbytes.h"

// Changes ASCII letters only, whatever the locale. Bytes of multi-byte UTF-8 characters pass
// through untouched, so the text stays valid.
std::string BiffUpper(std::string S) {
  for (char& c : S)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return S;
}

namespace {

[[noreturn]] void CompilerError(const std::string& Msg) { throw EBiffFormulaCompilerError(Msg); }
[[noreturn]] void EmitterError(const std::string& Msg) { throw EBiffFormulaCodeEmitterError(Msg); }

const char* const kCannotEmit = "Cannot emit opcode";
const char* const kCannotCompile = "Cannot compile formula";

// How tightly spreadsheet readers bind each operator when they turn the
// tokens back into text and parse that again (all group from the left);
// operands and calls bind tightest. -1: not an infix operator.
int ReaderPriority(const TBiffFormulaToken& T) {
  // Operands are complete in themselves and need no parentheses, hence the top value.
  if (T.Kind != ftkOp) return 100;
  switch (T.Op) {
    case fokColon: return 8;
    case fokIsect: return 7;
    case fokNeg: return 6;
    case fokDiv100: return 5;
    case fokPow: return 4;
    case fokMul:
    case fokDiv: return 3;
    case fokAdd:
    case fokSub: return 2;
    case fokJoin: return 1;
    case fokL:
    case fokG:
    case fokE:
    case fokNE:
    case fokLE:
    case fokGE: return 0;
    // Calls, pushes and references also end up here. As an outer operator, 100 tells CalcRetTypes
    // to add no parentheses around the operands.
    default: return 100;
  }
}

// The FORMULA record body ahead of the token bytes.
constexpr uint32_t kFormulaHeader = 22;

}  // namespace

// ---------------------------------------------------------------------------
// Emitter

void TBiffFormulaCodeEmitter::Byte(uint8_t B) { Output->WriteBuffer(&B, 1); }

// Writes two bytes, low byte first. Callers check the range beforehand, as nothing above 16 bits
// can be stored.
void TBiffFormulaCodeEmitter::Word(uint32_t W) {
  uint8_t b[2];
  PutLE16(b, W);
  Output->WriteBuffer(b, 2);
}

// Writes a token that exists in several operand classes. RetMode, set by SelectToken, picks the
// bits: base 0x04 becomes 0x24, 0x44 or 0x64. A token without a class has no valid encoding, so
// frtVoid is refused.
void TBiffFormulaCodeEmitter::WriteOpCode(uint8_t Base) {
  static const uint8_t classBits[] = {0, 0x20, 0x40, 0x60};
  if (RetMode == frtVoid || RetMode > frtArray) EmitterError("Invalid RetType mode");
  Byte(static_cast<uint8_t>(Base | classBits[RetMode]));
}

void TBiffFormulaCodeEmitter::Push(const std::string& S) {
  const std::u16string w = BiffUtf8ToUtf16(S);
  // The length field is one byte and counts UTF-16 units, so the test is made after conversion
  // from UTF-8, not on the bytes of S.
  if (w.size() >= 256) EmitterError("String is too long");
  // One unit above 0xFF switches the whole string to two bytes per unit. "AB" is written as 17 02
  // 00 41 42, while "A" followed by U+20AC becomes 17 02 01 41 00 AC 20.
  const bool wide = std::any_of(w.begin(), w.end(), [](char16_t c) { return c > 0xFF; });
  Byte(0x17);
  Byte(static_cast<uint8_t>(w.size()));
  Byte(wide ? 1 : 0);
  for (char16_t c : w) {
    if (wide)
      Word(c);
    else
      Byte(static_cast<uint8_t>(c));
  }
}

void TBiffFormulaCodeEmitter::Push(bool B) {
  Byte(0x1D);
  Byte(B ? 1 : 0);
}

// The integer token holds an unsigned 16-bit value. EmitNum therefore sends negative numbers
// through Neg and larger ones through the double overload.
void TBiffFormulaCodeEmitter::Push(int32_t I) {
  if (I < 0 || I > 65535) EmitterError(kCannotEmit);
  Byte(0x1E);
  Word(static_cast<uint32_t>(I));
}

void TBiffFormulaCodeEmitter::Push(double D) {
  Byte(0x1F);
  uint8_t b[8];
  // Copies the double in the byte order of the host, which agrees with the file on a little-endian
  // machine.
  std::memcpy(b, &D, 8);
  Output->WriteBuffer(b, 8);
}

// Call with a fixed argument count: the token names just the function, and the reader knows the
// count from its number.
void TBiffFormulaCodeEmitter::Call(int32_t Id) {
  if (Id < 0 || Id > 65535) EmitterError(kCannotEmit);
  WriteOpCode(0x01);
  Word(static_cast<uint32_t>(Id));
}

// Call with a variable argument count, which is stored ahead of the function number. The limits
// keep the top bit of both fields clear, because BIFF8 uses those bits as flags.
void TBiffFormulaCodeEmitter::Call(int32_t Id, int32_t ArgCount) {
  if (Id < 0 || Id >= 32768 || ArgCount < 0 || ArgCount >= 128) EmitterError(kCannotEmit);
  WriteOpCode(0x02);
  Byte(static_cast<uint8_t>(ArgCount));
  Word(static_cast<uint32_t>(Id));
}

// Enforces the BIFF8 sheet size on zero-based indexes. A part missing from the reference text
// arrives here as -1 and is refused too.
void TBiffFormulaCodeEmitter::CheckRef(const TBiffFormulaCellRef& Ref) {
  if (Ref.Row < 0 || Ref.Row > 65535) EmitterError("Row index is out of bounds");
  if (Ref.Col < 0 || Ref.Col > 255) EmitterError("Column index is out of bounds");
}

// The column byte and its flags: 0x80 for a relative row, 0x40 for a
// relative column.
static uint8_t RefFlags(const TBiffFormulaCellRef& Ref) {
  // "A1" gives 0xC0, "$A1" gives 0x80, "A$1" gives 0x40 and "$A$1" gives 0.
  return static_cast<uint8_t>((Ref.AbsRow ? 0 : 0x80) | (Ref.AbsCol ? 0 : 0x40));
}

// Four bytes per cell; WriteReference has run CheckRef, so the casts lose nothing.
void TBiffFormulaCodeEmitter::WriteRef(const TBiffFormulaCellRef& Ref) {
  Word(static_cast<uint32_t>(Ref.Row));
  Byte(static_cast<uint8_t>(Ref.Col));
  Byte(RefFlags(Ref));
}

// A classed reference token: Base with the class bits, the sheet
// reference index when Sheet is 0 or more, then one cell or, with Last, an
// area (both rows, then both columns with their flags).
void TBiffFormulaCodeEmitter::WriteReference(uint8_t Base, int32_t Sheet, const TBiffFormulaCellRef& First,
                                             const TBiffFormulaCellRef* Last) {
  if (Sheet > 65535) EmitterError(kCannotEmit);
  // All checks come before the first byte, so a rejected reference leaves no partial token in the
  // output.
  CheckRef(First);
  if (Last) CheckRef(*Last);
  WriteOpCode(Base);
  if (Sheet >= 0) Word(static_cast<uint32_t>(Sheet));
  if (!Last) {
    WriteRef(First);
    return;
  }
  // "A1:B3" is written as rows 00 00 and 02 00, then column 00 with flags C0 and column 01 with
  // flags C0.
  Word(static_cast<uint32_t>(First.Row));
  Word(static_cast<uint32_t>(Last->Row));
  Byte(static_cast<uint8_t>(First.Col));
  Byte(RefFlags(First));
  Byte(static_cast<uint8_t>(Last->Col));
  Byte(RefFlags(*Last));
}

void TBiffFormulaCodeEmitter::PushCell(const TBiffFormulaCellRef& Ref) { WriteReference(0x04, -1, Ref, nullptr); }

void TBiffFormulaCodeEmitter::PushArea(const TBiffFormulaCellRef& First, const TBiffFormulaCellRef& Last) {
  WriteReference(0x05, -1, First, &Last);
}

void TBiffFormulaCodeEmitter::PushExtCell(int32_t Sheet, const TBiffFormulaCellRef& Ref) {
  // WriteReference takes a negative index as "no sheet" and would write this token without its
  // index field, so it is stopped here.
  if (Sheet < 0) EmitterError(kCannotEmit);
  WriteReference(0x1A, Sheet, Ref, nullptr);
}

void TBiffFormulaCodeEmitter::PushExtArea(int32_t Sheet, const TBiffFormulaCellRef& First,
                                          const TBiffFormulaCellRef& Last) {
  // Same reason as in PushExtCell: the index field must not be left out.
  if (Sheet < 0) EmitterError(kCannotEmit);
  WriteReference(0x1B, Sheet, First, &Last);
}

// ---------------------------------------------------------------------------
// Function table

std::vector<TBiffFormulaFunc>& TBiffFormulaFuncList::Table() {
  // Created on first use, so it is ready whichever caller comes first. The entries stay sorted by
  // upper-case name, which the binary search in Find depends on.
  static std::vector<TBiffFormulaFunc> table;
  return table;
}

void TBiffFormulaFuncList::Add(int32_t Id, const std::string& Name, int32_t MinArgs, int32_t MaxArgs, char RetType,
                               const std::string& ArgTypes, bool Volatile) {
  Add(TBiffFormulaFunc{BiffUpper(Name), Id, MinArgs, MaxArgs, Volatile, RetType, ArgTypes});
}

// Must not call Init: Init runs Add inside call_once, and entering the same flag again would
// deadlock.
void TBiffFormulaFuncList::Add(const TBiffFormulaFunc& Func) {
  std::vector<TBiffFormulaFunc>& t = Table();
  TBiffFormulaFunc f = Func;
  f.Name = BiffUpper(f.Name);
  // The lower bound keeps the table sorted and puts a duplicate name ahead of the older entry, so
  // lookups find the latest one. std::move is only a cast here, so Find still reads an intact
  // f.Name.
  t.insert(t.begin() + Find(f.Name), std::move(f));
}

// Returns the first position whose name is not below Name. That is an insertion point and not
// proof of a match, and it equals GetCount() when Name sorts after everything.
int TBiffFormulaFuncList::Find(const std::string& Name) {
  const std::string n = BiffUpper(Name);
  const std::vector<TBiffFormulaFunc>& t = Table();
  return static_cast<int>(std::lower_bound(t.begin(), t.end(), n,
                                           [](const TBiffFormulaFunc& f, const std::string& k) { return f.Name < k; }) -
                          t.begin());
}

// Loads the built-in table on first use, then confirms that the position from Find really holds
// the name. Get and GetArgType go through here, so they need no Init of their own.
bool TBiffFormulaFuncList::Exists(const std::string& Name) {
  Init();
  const int i = Find(Name);
  return i < GetCount() && Table()[static_cast<size_t>(i)].Name == BiffUpper(Name);
}

// The reference points into the table's vector, so it holds only until the next Add.
const TBiffFormulaFunc& TBiffFormulaFuncList::Get(const std::string& Name) {
  if (!Exists(Name)) CompilerError("Function " + BiffUpper(Name) + " is not supported");
  return Table()[static_cast<size_t>(Find(Name))];
}

// Gives the class letter for the zero-based argument Index, or '\0' for an unknown function, a
// negative index or a function without letters.
char TBiffFormulaFuncList::GetArgType(const std::string& Name, int Index) {
  if (!Exists(Name) || Index < 0) return '\0';
  const std::string& letters = Table()[static_cast<size_t>(Find(Name))].ArgTypes;
  if (letters.empty()) return '\0';
  // The last letter covers all further arguments. IF has "vr": index 0 gives V, indexes 1 and 2
  // both give R.
  const char c = letters[std::min(static_cast<size_t>(Index), letters.size() - 1)];
  // The table below uses lower-case letters, while CalcRetTypes switches on upper-case ones.
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

int TBiffFormulaFuncList::GetCount() { return static_cast<int>(Table().size()); }

// A bad index throws std::out_of_range; a negative one turns into a huge unsigned value and fails
// the same way.
const TBiffFormulaFunc& TBiffFormulaFuncList::GetFunc(int Index) { return Table().at(static_cast<size_t>(Index)); }

void TBiffFormulaFuncList::Init() {
  static std::once_flag once;
  // Threads that arrive during the first call wait here until the table is filled.
  std::call_once(once, [] {
    if (!Table().empty()) return;
    struct Row {
      int Id;
      const char* Name;
      // These limits also choose the token form: EmitFunc writes a fixed call when both are equal
      // and a counted call otherwise.
      int Min, Max;
      char Ret;
      // One letter per argument: r for reference, v for value, a for array. The last one repeats.
      const char* Args;
      bool Volatile;
    };
    // BIFF8 built-in function numbers.
    static const Row rows[] = {
        {0, "count", 1, 30, 'v', "r", false},
        {1, "if", 2, 3, 'r', "vr", false},
        {2, "isna", 1, 1, 'v', "v", false},
        {3, "iserror", 1, 1, 'v', "v", false},
        {4, "sum", 1, 30, 'v', "r", false},
        {5, "average", 1, 30, 'v', "r", false},
        {6, "min", 1, 30, 'v', "r", false},
        {7, "max", 1, 30, 'v', "r", false},
        {8, "row", 0, 1, 'v', "r", false},
        {9, "column", 0, 1, 'v', "r", false},
        {10, "na", 0, 0, 'v', "", false},
        {13, "dollar", 1, 2, 'v', "v", false},
        {14, "fixed", 2, 2, 'v', "v", false},
        {20, "sqrt", 1, 1, 'v', "v", false},
        {21, "exp", 1, 1, 'v', "v", false},
        {22, "ln", 1, 1, 'v', "v", false},
        {23, "log10", 1, 1, 'v', "v", false},
        {24, "abs", 1, 1, 'v', "v", false},
        {25, "int", 1, 1, 'v', "v", false},
        {26, "sign", 1, 1, 'v', "v", false},
        {27, "round", 2, 2, 'v', "v", false},
        {28, "lookup", 2, 3, 'v', "vr", false},
        {29, "index", 2, 4, 'r', "rv", false},
        {30, "rept", 2, 2, 'v', "v", false},
        {31, "mid", 3, 3, 'v', "v", false},
        {32, "len", 1, 1, 'v', "v", false},
        {33, "value", 1, 1, 'v', "v", false},
        {34, "true", 0, 0, 'v', "", false},
        {35, "false", 0, 0, 'v', "", false},
        {36, "and", 1, 30, 'v', "r", false},
        {37, "or", 1, 30, 'v', "r", false},
        {38, "not", 1, 1, 'v', "v", false},
        {39, "mod", 2, 2, 'v', "v", false},
        {48, "text", 2, 2, 'v', "v", false},
        {63, "rand", 0, 0, 'v', "", false},
        {64, "match", 2, 3, 'v', "vr", false},
        {65, "date", 3, 3, 'v', "v", false},
        {66, "time", 3, 3, 'v', "v", false},
        {67, "day", 1, 1, 'v', "v", false},
        {68, "month", 1, 1, 'v', "v", false},
        {69, "year", 1, 1, 'v', "v", false},
        {70, "weekday", 1, 2, 'v', "v", false},
        {71, "hour", 1, 1, 'v', "v", false},
        {72, "minute", 1, 1, 'v', "v", false},
        {73, "second", 1, 1, 'v', "v", false},
        {74, "now", 0, 0, 'v', "", false},
        {75, "areas", 1, 1, 'v', "r", false},
        {76, "rows", 1, 1, 'v', "r", false},
        {77, "columns", 1, 1, 'v', "r", false},
        {78, "offset", 3, 5, 'r', "rv", false},
        {79, "absref", 2, 2, 'r', "vr", false},
        {80, "relref", 2, 2, 'r', "rr", false},
        {82, "search", 2, 3, 'v', "v", false},
        {83, "transpose", 1, 1, 'a', "a", false},
        {84, "error", 0, 2, 'v', "v", false},
        {86, "type", 1, 1, 'v', "v", false},
        {90, "deref", 1, 1, 'v', "r", false},
        {100, "choose", 2, 30, 'r', "vr", false},
        {101, "hlookup", 3, 4, 'v', "vrrv", false},
        {102, "vlookup", 3, 4, 'v', "vrrv", false},
        {105, "isref", 1, 1, 'v', "r", false},
        {109, "log", 1, 2, 'v', "v", false},
        {111, "char", 1, 1, 'v', "v", false},
        {112, "lower", 1, 1, 'v', "v", false},
        {113, "upper", 1, 1, 'v', "v", false},
        {115, "left", 1, 2, 'v', "v", false},
        {116, "right", 1, 2, 'v', "v", false},
        {117, "exact", 2, 2, 'v', "v", false},
        {118, "trim", 1, 2, 'v', "v", false},
        {119, "replace", 4, 4, 'v', "v", false},
        {120, "substitute", 3, 4, 'v', "v", false},
        {121, "code", 1, 1, 'v', "v", false},
        {124, "find", 2, 3, 'v', "v", false},
        {125, "cell", 1, 2, 'v', "vr", true},
        {126, "iserr", 1, 1, 'v', "v", false},
        {127, "istext", 1, 1, 'v', "v", false},
        {128, "isnumber", 1, 1, 'v', "v", false},
        {129, "isblank", 1, 1, 'v', "v", false},
        {130, "t", 1, 1, 'v', "r", false},
        {131, "n", 1, 1, 'v', "r", false},
        {140, "datevalue", 1, 1, 'v', "v", false},
        {141, "timevalue", 1, 1, 'v', "v", false},
        {147, "textref", 1, 2, 'r', "v", false},
        {148, "indirect", 1, 2, 'r', "v", false},
        {162, "clean", 1, 1, 'v', "v", false},
        {169, "counta", 0, 30, 'v', "r", false},
        {190, "isnontext", 1, 1, 'v', "v", false},
        {197, "trunc", 1, 2, 'v', "v", false},
        {198, "islogical", 1, 1, 'v', "v", false},
        {205, "findb", 2, 3, 'v', "v", false},
        {206, "searchb", 2, 3, 'v', "v", false},
        {207, "replaceb", 4, 4, 'v', "v", false},
        {208, "leftb", 1, 2, 'v', "v", false},
        {209, "rightb", 1, 2, 'v', "v", false},
        {210, "midb", 3, 3, 'v', "v", false},
        {211, "lenb", 1, 1, 'v', "v", false},
        {212, "roundup", 2, 2, 'v', "v", false},
        {213, "rounddown", 2, 2, 'v', "v", false},
        {219, "address", 2, 5, 'v', "v", false},
        {221, "today", 0, 0, 'v', "", true},
        {257, "evaluate", 1, 1, 'v', "v", false},
        {261, "error.type", 1, 1, 'v', "v", false},
        {277, "confidence", 3, 3, 'v', "v", false},
        {279, "even", 1, 1, 'v', "v", false},
        {285, "floor", 2, 2, 'v', "v", false},
        {288, "ceiling", 2, 2, 'v', "v", false},
        {298, "odd", 1, 1, 'v', "v", false},
        {336, "concatenate", 0, 30, 'v', "v", false},
        {337, "power", 2, 2, 'v', "v", false},
        {344, "subtotal", 2, 30, 'v', "vr", false},
        {345, "sumif", 2, 3, 'v', "rvr", false},
        {346, "countif", 2, 2, 'v', "rv", false},
        {347, "countblank", 1, 1, 'v', "r", false},
        {350, "ispmt", 4, 4, 'v', "v", false},
        {351, "datedif", 3, 3, 'v', "v", false},
        {352, "datestring", 1, 1, 'v', "v", false},
        {353, "numberstring", 2, 2, 'v', "v", false},
        {359, "hyperlink", 1, 2, 'v', "v", false},
        {362, "maxa", 1, 30, 'v', "r", false},
        {363, "mina", 1, 30, 'v', "r", false},
    };
    // Add sorts each row into place by name, so the rows above may stand in number order.
    for (const Row& r : rows) Add(r.Id, r.Name, r.Min, r.Max, r.Ret, r.Args, r.Volatile);
  });
}

// ---------------------------------------------------------------------------
// Compiler

TBiffFormulaCompiler::TBiffFormulaCompiler() { FEmitter.Output = &FCode; }

// An explicitly assigned link table takes precedence over the workbook's. Formulas without sheet
// references do not get here, so they compile with neither set.
TBiffLinkTable* TBiffFormulaCompiler::GetLinkTable() const {
  if (FLinkTable != nullptr) return FLinkTable;
  if (FWorkbook != nullptr) return FWorkbook->GetLinkTable();
  CompilerError("Link table is not assigned");
}

void TBiffFormulaCompiler::SaveToStream(TStream* Stream) {
  if (FCode.Size() > 0) Stream->WriteBuffer(FCode.Memory(), FCode.Size());
}

// Turns a formula into token bytes. The parser delivers postfix order, with operand tokens
// followed by the operator that uses them: "1+2" arrives as 1, push, 2, push, add. CalcRetTypes
// first looks over the whole list, because an operand's class depends on the operator that
// consumes it later. The loop then emits the tokens one after another.
void TBiffFormulaCompiler::Compile(const std::string& Formula) {
  FParser.Parse(Formula);
  CalcRetTypes();
  // New code is appended, so compiling twice without clearing FCode yields both formulas in a row.
  FCode.Seek(0, soEnd);
  // Selecting a token also sets the emitter's class, so it must happen before the token is
  // compiled.
  SelectToken(0);
  while (FPos < FParser.GetTokensCount()) {
    CompileToken();
    // CallId writes the parenthesis token. In postfix order it follows the operand it encloses.
    if (FParens[static_cast<size_t>(FPos)]) FEmitter.CallId();
    SelectToken(FPos + 1);
  }
}

// Replays the formula on a stack of token indexes, without values. Each operator pops its
// operands, hands each the class it wants, and pushes itself as the result. In "SUM(A1)" the cell
// is taken by the push token, and the push token by SUM, which marks it as a reference. The class
// thus lands on the token that actually writes the cell.
void TBiffFormulaCompiler::CalcRetTypes() {
  const std::vector<TBiffFormulaToken>& tokens = FParser.Tokens();
  const char* const unsupported = "Not all tokens produced by parser are supported by compiler";
  FRetTypes.assign(tokens.size(), frtVoid);
  FParens.assign(tokens.size(), false);
  std::vector<int> stack;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const TBiffFormulaToken& t = tokens[i];
    if (t.Kind != ftkOp) {
      stack.push_back(static_cast<int>(i));
      continue;
    }
    // For an operator token, Flags holds the number of operands.
    const int n = t.Flags;
    // An operator asking for more operands than are waiting would read below the stack.
    if (n < 0 || static_cast<size_t>(n) > stack.size()) CompilerError(unsupported);
    const size_t base = stack.size() - static_cast<size_t>(n);
    const bool known = t.Op == fokFunc && TBiffFormulaFuncList::Exists(t.Text);
    for (int k = 0; k < n; ++k) {
      // Arithmetic, joining and comparison work on values, so this is the default.
      TBiffFormulaRetType cls = frtVal;
      if (known) {
        switch (TBiffFormulaFuncList::GetArgType(t.Text, k)) {
          case 'A': cls = frtArray; break;
          case 'R': cls = frtRef; break;
          case 'V': cls = frtVal; break;
          // Surplus operands of a function without argument letters: the
          // call fails on its argument count anyway.
          case '\0': cls = frtVal; break;
          default: cls = frtVoid; break;
        }
      } else if (t.Op == fokColon || t.Op == fokIsect) {
        // Both operators combine cell areas, so their operands must remain references and not be
        // reduced to cell contents.
        cls = frtRef;
      }
      // An unknown function's operands take the value class; the call
      // itself fails when it is compiled.
      const auto operand = static_cast<size_t>(stack[base + static_cast<size_t>(k)]);
      // Recorded at the operand's index, where SelectToken picks it up when that token is
      // compiled.
      FRetTypes[operand] = cls;
      // Readers show the tokens as text without parentheses and group that
      // text their own way ("^" from the left, "&" below the comparisons,
      // the intersection above the arithmetic). Where the compiled grouping
      // differs, the operand gets a parenthesis token, so every reader
      // computes the grouping compiled here: "2^3^2" is 2^(3^2).
      const int outer = ReaderPriority(t), inner = ReaderPriority(tokens[operand]);
      // In "(1+2)*3" the sum has 2 against 3 for the product, so it is marked. In "1-(2-3)" both
      // have 2, and only the right operand (k == 1) is marked, since readers group from the left
      // anyway. An operand that arrives as fokId has priority 100 and writes this token itself, so
      // it is not marked a second time.
      if (outer < 100 && (inner < outer || (inner == outer && k == 1 && n == 2))) FParens[operand] = true;
    }
    stack.resize(base);
    // The operator's own index now stands for its result.
    stack.push_back(static_cast<int>(i));
  }
  // A complete formula leaves exactly one result. Zero means there was nothing to compute, more
  // than one means operands nobody used.
  if (stack.size() != 1) CompilerError(unsupported);
  // No operator consumes the last result, so its class is set here: the cell needs a value.
  FRetTypes[static_cast<size_t>(stack[0])] = frtVal;
}

// An index past the end is allowed: it ends the loop in Compile and leaves RetMode as it was.
void TBiffFormulaCompiler::SelectToken(int Index) {
  FPos = Index;
  if (Index >= 0 && Index < static_cast<int>(FRetTypes.size()))
    FEmitter.RetMode = FRetTypes[static_cast<size_t>(Index)];
}

// Reads a token relative to the current one. Outside the list it returns a shared default token,
// so operators can look back without checking bounds themselves.
const TBiffFormulaToken& TBiffFormulaCompiler::Token(int Offset) const {
  static const TBiffFormulaToken none;
  const int i = FPos + Offset;
  return i >= 0 && i < FParser.GetTokensCount() ? FParser.GetToken(i) : none;
}

void TBiffFormulaCompiler::CompileToken() {
  const TBiffFormulaToken& t = Token(0);
  // Operand tokens write nothing; the operator behind them fetches them through a negative offset.
  if (t.Kind != ftkOp) return;
  switch (t.Op) {
    case fokPush: EmitPush(Token(-1)); break;
    case fokArea: EmitArea(Token(-2), Token(-1)); break;
    // The sheet name comes first, followed by one cell (Flags 2) or the two corners of an area
    // (Flags 3).
    case fokExt:
      if (t.Flags == 2)
        EmitExtCell(Token(-2), Token(-1));
      else if (t.Flags == 3)
        EmitExtArea(Token(-3), Token(-2), Token(-1));
      else
        CompilerError("Operator \"!\" does not support " + std::to_string(t.Flags) + " arguments");
      break;
    case fokFunc: EmitFunc(t.Text, t.Flags); break;
    case fokId:
      if (t.Flags == 1) FEmitter.CallId();
      break;
    // These kinds describe operands, which EmitPush handles, and have no meaning as operators.
    case fokVoid:
    case fokNull:
    case fokNumber:
    case fokBool:
    case fokString:
    case fokCell:
      CompilerError("Operator (" + t.Text + ") " + std::to_string(static_cast<int>(t.Op)) + " not supported");
    default: EmitOp(t.Op, t.Flags); break;
  }
}

// Count is part of the choice: only percent and negation exist with one operand, so a subtraction
// with a single operand is an error and is not taken for a sign.
void TBiffFormulaCompiler::EmitOp(TBiffFormulaOperatorKind Kind, int Count) {
  TBiffFormulaCodeEmitter& e = FEmitter;
  const std::string k = std::to_string(static_cast<int>(Kind));
  if (Count == 1) {
    if (Kind == fokDiv100)
      e.Div100();
    else if (Kind == fokNeg)
      e.Neg();
    else
      CompilerError("Unsupported unary operator " + k);
    return;
  }
  if (Count != 2) CompilerError("Unsupported " + std::to_string(Count) + "-ary operator " + k);
  switch (Kind) {
    case fokAdd: e.Add(); break;
    case fokSub: e.Sub(); break;
    case fokDiv: e.Divide(); break;
    case fokMul: e.Mul(); break;
    case fokPow: e.Pow(); break;
    case fokColon: e.Range(); break;
    case fokIsect: e.Intersect(); break;
    case fokJoin: e.Join(); break;
    case fokL: e.CmpL(); break;
    case fokG: e.CmpG(); break;
    case fokE: e.CmpE(); break;
    case fokNE: e.CmpNE(); break;
    case fokLE: e.CmpLE(); break;
    case fokGE: e.CmpGE(); break;
    default: CompilerError("Unsupported binary operator " + k);
  }
}

double TBiffFormulaCompiler::NumberValue(const std::string& Text) {
  // Digits with an optional fraction, read whole: any length of either
  // part gives the nearest double instead of an integer overflow.
  std::string s = !Text.empty() && Text[0] == '.' ? "0" + Text : Text;
  // Together with the step above, ".5" is read as "0.5", "5." as "5" and a lone "." as 0.
  if (!s.empty() && s.back() == '.') s.pop_back();
  double v = 0;
  // from_chars ignores the locale, so the point stays the decimal separator everywhere. The fixed
  // format does not accept an exponent.
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
  // The end pointer must reach the end of the text: "1e5" stops at the "e" and is refused, not
  // read as 1. Numbers too large for a double fail through the error code.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v))
    CompilerError("Number " + Text + " cannot be compiled");
  return v;
}

// Prefers the three-byte integer token to the nine-byte double. 5 is written as 1E 05 00, -5 as
// the same bytes followed by a negation, while 1.5 and 70000 become doubles.
void TBiffFormulaCompiler::EmitNum(double Value) {
  if (Value != std::floor(Value) || Value > 65535 || Value < -65535) {
    FEmitter.Push(Value);
  } else if (Value < 0) {
    FEmitter.Push(static_cast<int32_t>(-Value));
    FEmitter.Neg();
  } else {
    FEmitter.Push(static_cast<int32_t>(Value));
  }
}

// Writes the operand in front of a push operator. Op tells its type; a boolean keeps its value in
// Flags, the others in Text.
void TBiffFormulaCompiler::EmitPush(const TBiffFormulaToken& T) {
  if (T.Kind == ftkArg) {
    switch (T.Op) {
      case fokNull: FEmitter.PushNull(); return;
      case fokNumber: EmitNum(NumberValue(T.Text)); return;
      case fokBool: FEmitter.Push(T.Flags != 0); return;
      case fokString: FEmitter.Push(T.Text); return;
      case fokCell: FEmitter.PushCell(GetCellPos(T)); return;
      default: break;
    }
  }
  CompilerError("Cannot push value (" + T.Text + ") of type " + std::to_string(static_cast<int>(T.Op)));
}

// Converts "AB12" into zero-based indexes: A is 1, then 1 * 26 + 2 = 28, so the column is 27 and
// the row 11. Parsing stops at any character that is not a letter or digit in its place, and a
// missing part stays 0 and ends up as -1, which CheckRef refuses.
TBiffFormulaCellRef TBiffFormulaCompiler::GetCellPos(const TBiffFormulaToken& Token) {
  // Both parts saturate far beyond the sheet, so absurd references fail the
  // bounds checks instead of overflowing.
  constexpr int32_t kBig = 10000000;
  const std::string s = BiffUpper(Token.Text);
  size_t i = 0;
  int64_t col = 0, row = 0;
  for (; i < s.size() && s[i] >= 'A' && s[i] <= 'Z'; ++i) col = std::min<int64_t>(col * 26 + (s[i] - 'A' + 1), kBig);
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) row = std::min<int64_t>(row * 10 + (s[i] - '0'), kBig);
  TBiffFormulaCellRef r;
  r.Row = static_cast<int32_t>(row - 1);
  r.Col = static_cast<int32_t>(col - 1);
  // The "$" marks come as bits in Flags: 1 fixes the row, 2 the column.
  r.AbsRow = (Token.Flags & 1) != 0;
  r.AbsCol = (Token.Flags & 2) != 0;
  return r;
}

// The shortest possible reference is one letter and one digit.
bool TBiffFormulaCompiler::IsCell(const TBiffFormulaToken& T) {
  return T.Kind == ftkArg && T.Op == fokCell && T.Text.size() >= 2;
}

bool TBiffFormulaCompiler::IsStr(const TBiffFormulaToken& T) { return T.Kind == ftkArg && T.Op == fokString; }

// Writes two literal corners as one area token. A colon between computed references goes through
// EmitOp instead, as a range operator.
void TBiffFormulaCompiler::EmitArea(const TBiffFormulaToken& First, const TBiffFormulaToken& Second) {
  if (!IsCell(First) || !IsCell(Second)) CompilerError(kCannotCompile);
  FEmitter.PushArea(GetCellPos(First), GetCellPos(Second));
}

void TBiffFormulaCompiler::EmitExtCell(const TBiffFormulaToken& Sheet, const TBiffFormulaToken& Cell) {
  // Operands are checked first, so a malformed reference never reaches the link table.
  if (!IsStr(Sheet) || !IsCell(Cell)) CompilerError(kCannotCompile);
  // The token stores an index into the link table, not the sheet's name, so a link table or
  // workbook must be set by now.
  const int ref = GetLinkTable()->GetInternalSheetRef(BiffUtf8ToUtf16(Sheet.Text));
  FEmitter.PushExtCell(ref, GetCellPos(Cell));
}

void TBiffFormulaCompiler::EmitExtArea(const TBiffFormulaToken& Sheet, const TBiffFormulaToken& First,
                                       const TBiffFormulaToken& Second) {
  if (!IsStr(Sheet) || !IsCell(First) || !IsCell(Second)) CompilerError(kCannotCompile);
  // Both corners share the one sheet index, as the token has a single field for it.
  const int ref = GetLinkTable()->GetInternalSheetRef(BiffUtf8ToUtf16(Sheet.Text));
  FEmitter.PushExtArea(ref, GetCellPos(First), GetCellPos(Second));
}

void TBiffFormulaCompiler::EmitFunc(const std::string& Name, int Count) {
  const std::string n = BiffUpper(Name);
  if (!TBiffFormulaFuncList::Exists(n)) CompilerError("Function " + n + " is not supported");
  const TBiffFormulaFunc& f = TBiffFormulaFuncList::Get(n);
  // The table's limits catch a wrong count here, before a call is written.
  if (Count < f.MinArgs || Count > f.MaxArgs)
    CompilerError("Function " + n + " cannot be called with " + std::to_string(Count) + " arguments");
  // ROUND takes exactly 2 arguments, so only its number 27 is written. SUM takes 1 to 30, so its
  // actual count precedes the number 4.
  if (f.MinArgs == f.MaxArgs)
    FEmitter.Call(f.Id);
  else
    FEmitter.Call(f.Id, Count);
}

// ---------------------------------------------------------------------------
// Formula cell

TBiffFormulaCell::TBiffFormulaCell(std::unique_ptr<TStream> Inst) : FInst(std::move(Inst)) {
  // A null stream becomes an empty one, so Flush can use FInst without a test.
  if (!FInst) FInst = std::make_unique<TMemoryStream>();
  // A FORMULA record cannot be continued: its tokens must fit one body.
  if (FInst->Size() > static_cast<int64_t>(BIFF_MAX_BODY - kFormulaHeader))
    throw EBiffError("Formula is too long: " + std::to_string(FInst->Size()) + " bytes of tokens, at most " +
                     std::to_string(BIFF_MAX_BODY - kFormulaHeader));
}

// Writes the record in one piece: row, column and XF as 16-bit values at 0, 2 and 4, the token
// length at 20 and the tokens from 22 on.
void TBiffFormulaCell::Flush(TBiffStream* Stream) {
  const auto n = static_cast<uint32_t>(FInst->Size());
  // The zero fill already supplies the fields that are not set below.
  std::vector<uint8_t> b(kFormulaHeader + n, 0);
  PutLE16(b.data(), static_cast<uint32_t>(Row));
  PutLE16(b.data() + 2, static_cast<uint32_t>(Col));
  PutLE16(b.data() + 4, static_cast<uint32_t>(XF));
  // Bytes 6..13: the cached result 0.0; 14..19: option flags and 0.
  PutLE16(b.data() + 20, n);
  // The stream may stand at its end after being written, so it is rewound; this also lets Flush
  // run more than once.
  FInst->Seek(0, soBeginning);
  if (n > 0) FInst->ReadBuffer(b.data() + kFormulaHeader, n);
  Stream->Add(0x0006).Write(b.data(), static_cast<uint32_t>(b.size()));
}

// Compiles Formula and adds it to the sheet as a cell. Compilation comes first, so a formula that
// fails throws before any cell is added.
void BiffAddFormula(TBiffSheet* Sheet, int32_t Row, int32_t Col, int32_t XF, const std::string& Formula) {
  TBiffFormulaCompiler c;
  // Needed for references to other sheets, which are resolved through the workbook's link table.
  c.SetWorkbook(Sheet->Owner());
  c.Compile(Formula);
  auto bytes = std::make_unique<TMemoryStream>();
  c.SaveToStream(bytes.get());
  // The cell takes over the token stream, and its constructor throws if the tokens do not fit one
  // record.
  auto cell = std::make_unique<TBiffFormulaCell>(std::move(bytes));
  cell->Row = Row;
  cell->Col = Col;
  cell->XF = XF;
  Sheet->AddCell(std::move(cell));
}
