// The worksheet formula compiler of the workbook writer: formula text in the
// usual spreadsheet notation ("SUM(A1:B3)*2", "'My Sheet'!$C$4&A1", given
// without the leading "=") becomes the BIFF8 token bytes of a FORMULA record.
//
//   TBiffFormulaCompiler c;
//   c.SetLinkTable(wb.GetLinkTable());   // needed by sheet references only
//   c.Compile("IF(A1>0,SUM(B1:B9),\"none\")");
//   auto bytes = std::make_unique<TMemoryStream>();
//   c.SaveToStream(bytes.get());
//   auto cell = std::make_unique<TBiffFormulaCell>(std::move(bytes));
//   cell->Row = 3; cell->Col = 1; cell->XF = 15;
//   sheet->AddCell(std::move(cell));
//
// The front end cuts the text into lexemes, parses them by recursive descent
// and orders the terms into a postfix list with a shunting-yard operator
// stack; the back end gives every token the operand class its consumer
// expects and writes the tokens as BIFF8 bytes. Every error is an exception
// whose message names the fault; parser errors also carry the character
// position (from 1) where the formula stopped making sense.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "export/biff8/biff_workbook.h"
#include "rtl/exceptions.h"
#include "rtl/streams.h"

// The text with its ASCII letters in upper case: function and sheet names
// compare that way, whatever the locale.
std::string BiffUpper(std::string S);

// Raised for text the grammar does not take; Position() is the character
// (byte) position from 1 of the lexeme where parsing failed.
class EBiffFormulaParserError : public Exception {
public:
  EBiffFormulaParserError(std::string Msg, int APosition = 0) : Exception(std::move(Msg)), FPosition(APosition) {}
  int Position() const { return FPosition; }

private:
  int FPosition;
};
PV_DECLARE_EXCEPTION(EBiffFormulaRPNStackError, Exception)
PV_DECLARE_EXCEPTION(EBiffFormulaCompilerError, Exception)
PV_DECLARE_EXCEPTION(EBiffFormulaCodeEmitterError, Exception)

// Limits on outside formula text: Excel's own text limit, and a nesting
// depth far beyond what any worksheet formula needs that keeps the
// recursive descent well inside the thread's stack.
constexpr int BIFF_FORMULA_MAX_TEXT = 8192;
constexpr int BIFF_FORMULA_MAX_DEPTH = 128;

enum TBiffFormulaLexemKind : uint8_t { flkVoid, flkSpace, flkName, flkInt, flkString, flkOp, flkSymbol };
enum TBiffFormulaTokenKind : uint8_t { ftkVoid, ftkArg, ftkOp };
enum TBiffFormulaOperatorKind : uint8_t {
  fokVoid,
  fokPush,
  fokDiv100,
  fokNeg,
  fokAdd,
  fokSub,
  fokDiv,
  fokMul,
  fokPow,
  fokArea,
  fokColon,
  fokIsect,
  fokExt,
  fokJoin,
  fokL,
  fokG,
  fokE,
  fokNE,
  fokLE,
  fokGE,
  fokNull,
  fokNumber,
  fokBool,
  fokString,
  fokCell,  // the operand kinds
  fokFunc,
  fokId
};

struct TBiffFormulaLexem {
  TBiffFormulaLexemKind Kind = flkVoid;
  std::string Text;
  int Pos = 0;  // character position from 1 in the formula
};

struct TBiffFormulaToken {
  TBiffFormulaTokenKind Kind = ftkVoid;
  TBiffFormulaOperatorKind Op = fokVoid;
  std::string Text;
  int32_t Flags = 0;
};

class TBiffFormulaLexer {
public:
  void Analyse(const std::string& Formula);
  const std::string& Formula() const { return FText; }
  int GetLexemsCount() const { return static_cast<int>(FLexems.size()); }
  const TBiffFormulaLexem& GetLexem(int Index) const { return FLexems.at(static_cast<size_t>(Index)); }
  const std::vector<TBiffFormulaLexem>& Lexems() const { return FLexems; }

private:
  char Ch(size_t Pos) const { return Pos < FText.size() ? FText[Pos] : '\0'; }
  bool ReadSpace();
  bool ReadRun(TBiffFormulaLexemKind Kind, bool (*Accept)(char));
  bool ReadQuoted(char Quote);
  void ReadOpOrSymbol();
  void AddLexem(TBiffFormulaLexemKind Kind, std::string Text, size_t Start);

  std::string FText;
  size_t FPos = 0;  // from 0 here; lexemes record it from 1
  std::vector<TBiffFormulaLexem> FLexems;
};

// The shunting-yard stack: operands go straight to the output list,
// operators wait until one that binds more loosely arrives; frames separate
// formulas, arguments and parentheses.
class TBiffFormulaRPNStack {
public:
  void PushArg(TBiffFormulaOperatorKind Kind, const std::string& Text, int32_t Flags);
  void PushOp(TBiffFormulaOperatorKind Kind, const std::string& Text, int32_t Arity);
  void PushOp(const TBiffFormulaToken& Token);
  void PopOp();
  void PushFrame(const std::string& Name);
  void PopFrame();
  void Unroll();
  int GetFrameArgs() const;
  int GetFrameOps() const;
  static int OpPriority(TBiffFormulaOperatorKind Kind);
  bool Joinable(TBiffFormulaOperatorKind Kind) const;
  int GetCount() const { return static_cast<int>(FCode.size()); }
  const TBiffFormulaToken& GetInstruction(int Index) const { return FCode.at(static_cast<size_t>(Index)); }
  std::vector<TBiffFormulaToken> TakeCode() { return std::move(FCode); }
  int FrameDepth() const { return static_cast<int>(FFrame.size()); }

private:
  // A frame remembers the stack height and the operand count at its start,
  // both in full (packing the count into 8 bits would miscount arguments
  // once more than 255 operands stand before a call).
  struct TFrame {
    std::string Name;
    int StackHeight;
    int NumArgs;
  };

  int32_t FNumArgs = 0;
  std::vector<TBiffFormulaToken> FCode;
  std::vector<TBiffFormulaToken> FStack;
  std::vector<TFrame> FFrame;
};

class TBiffFormulaParser {
public:
  // Parses Formula (without a leading "="); on success the postfix token
  // list replaces the previous one. Raises EBiffFormulaParserError or
  // EBiffFormulaRPNStackError.
  void Parse(const std::string& Formula);
  int GetTokensCount() const { return static_cast<int>(FCode.size()); }
  const TBiffFormulaToken& GetToken(int Index) const { return FCode.at(static_cast<size_t>(Index)); }
  const std::vector<TBiffFormulaToken>& Tokens() const { return FCode; }
  int LexemsCount() const { return static_cast<int>(FLexems.size()); }
  const TBiffFormulaLexem& GetLexem(int Index) const { return FLexems.at(static_cast<size_t>(Index)); }

  static TBiffFormulaOperatorKind OpKind(const std::string& Text);

private:
  void Clean(const std::vector<TBiffFormulaLexem>& Raw);
  const TBiffFormulaLexem& Lexem(int Offset = 0) const;
  void SkipLexem() { ++FPos; }
  bool SkipLexemIf(TBiffFormulaLexemKind Kind, std::string& Text);
  bool SkipLexemIf(const char* Text);
  bool ReadSym(const char* Text);
  bool ReadOp(std::string& Text);
  bool ReadString(std::string& Text);
  bool ReadName(std::string& Text);
  bool ReadNumber(std::string& Text);
  bool ReadSheet(std::string& Text);
  bool ReadCell(std::string& Text, int32_t& Flags);
  bool IsArgSep() const;
  static bool IsOp(const TBiffFormulaLexem& L, const char* Text);
  void Save() { FSavedPos.push_back(FPos); }
  void Load() {
    FPos = FSavedPos.back();
    FSavedPos.pop_back();
  }
  void Discard() { FSavedPos.pop_back(); }
  void Push(TBiffFormulaOperatorKind Kind, const std::string& Text, int32_t Flags);
  [[noreturn]] void Fail(const std::string& Msg) const;

  void ParseFormula();
  void ParsePPTerm();
  bool ParsePrefOp();
  bool ParsePostOp();
  bool ParseTerm();
  bool ParseExtArea();
  bool ParseExtCell();
  bool ParseFuncCall();
  bool ParseString();
  bool ParseNumber();
  bool ParseNameConst();
  bool ParseArea();
  bool ParseCell();
  bool ParseBinOp();

  std::vector<TBiffFormulaLexem> FLexems;
  int FPos = 0;
  int FTextSize = 0;
  std::vector<int> FSavedPos;
  TBiffFormulaRPNStack* FRPN = nullptr;
  std::vector<TBiffFormulaToken> FCode;
};

// ---------------------------------------------------------------------------
// Back end

enum TBiffFormulaRetType : uint8_t { frtVoid, frtRef, frtVal, frtArray };

struct TBiffFormulaCellRef {
  int32_t Row = 0;
  int32_t Col = 0;
  bool AbsRow = false;
  bool AbsCol = false;
};

// Writes single BIFF8 tokens; classed tokens take the class of RetMode.
class TBiffFormulaCodeEmitter {
public:
  TStream* Output = nullptr;
  TBiffFormulaRetType RetMode = frtVal;

  void Add() { Byte(0x03); }
  void Sub() { Byte(0x04); }
  void Mul() { Byte(0x05); }
  void Divide() { Byte(0x06); }
  void Pow() { Byte(0x07); }
  void Join() { Byte(0x08); }
  void CmpL() { Byte(0x09); }
  void CmpLE() { Byte(0x0A); }
  void CmpE() { Byte(0x0B); }
  void CmpGE() { Byte(0x0C); }
  void CmpG() { Byte(0x0D); }
  void CmpNE() { Byte(0x0E); }
  void Intersect() { Byte(0x0F); }
  void Range() { Byte(0x11); }
  void Neg() { Byte(0x13); }
  void Div100() { Byte(0x14); }
  void CallId() { Byte(0x15); }
  void PushNull() { Byte(0x16); }
  // UTF-8 text; written in 8-bit characters when every character is
  // Latin-1, else in UTF-16. At most 255 characters.
  void Push(const std::string& S);
  void Push(bool B);
  void Push(int32_t I);  // ptgInt: 0..65535
  void Push(double D);
  void Call(int32_t Id);
  void Call(int32_t Id, int32_t ArgCount);
  void PushCell(const TBiffFormulaCellRef& Ref);
  void PushArea(const TBiffFormulaCellRef& First, const TBiffFormulaCellRef& Last);
  void PushExtCell(int32_t Sheet, const TBiffFormulaCellRef& Ref);
  void PushExtArea(int32_t Sheet, const TBiffFormulaCellRef& First, const TBiffFormulaCellRef& Last);

private:
  void Byte(uint8_t B);
  void Word(uint32_t W);
  void WriteOpCode(uint8_t Base);
  void WriteRef(const TBiffFormulaCellRef& Ref);
  void WriteReference(uint8_t Base, int32_t Sheet, const TBiffFormulaCellRef& First, const TBiffFormulaCellRef* Last);
  static void CheckRef(const TBiffFormulaCellRef& Ref);
};

struct TBiffFormulaFunc {
  std::string Name;  // upper case
  int32_t Id = 0;
  int32_t MinArgs = 0;
  int32_t MaxArgs = 0;
  bool Volatile = false;
  char RetType = 'v';
  std::string ArgTypes;
};

// The worksheet functions the compiler knows, sorted by name; filled on
// first use (thread-safe).
class TBiffFormulaFuncList {
public:
  static void Init();
  static void Add(int32_t Id, const std::string& Name, int32_t MinArgs, int32_t MaxArgs, char RetType,
                  const std::string& ArgTypes, bool Volatile);
  static void Add(const TBiffFormulaFunc& Func);
  // The first index whose name is not below Name (upper-cased); the count
  // when there is none.
  static int Find(const std::string& Name);
  static bool Exists(const std::string& Name);
  // The entry of a name that Exists; raises EBiffFormulaCompilerError
  // otherwise.
  static const TBiffFormulaFunc& Get(const std::string& Name);
  // The upper-case argument letter at Index (the last letter beyond them);
  // '\0' for an unknown function or one without letters.
  static char GetArgType(const std::string& Name, int Index);
  static int GetCount();
  static const TBiffFormulaFunc& GetFunc(int Index);

private:
  static std::vector<TBiffFormulaFunc>& Table();
};

class TBiffFormulaCompiler {
public:
  TBiffFormulaCompiler();
  // Compiles Formula and appends its bytes to the code stream. On an error
  // the bytes written before it stay; see SaveToStream.
  void Compile(const std::string& Formula);
  // Copies the whole code stream to the end of Stream.
  void SaveToStream(TStream* Stream);
  TMemoryStream& Code() { return FCode; }
  // Empties the code stream, so one compiler can serve many formulas.
  void ClearCode() { FCode.Clear(); }

  void SetLinkTable(TBiffLinkTable* Table) { FLinkTable = Table; }
  // Without a link table of its own, the compiler asks this workbook for its
  // table when a formula first refers to another sheet, so formulas without
  // sheet references add no link records.
  void SetWorkbook(TBiffWorkbook* Workbook) { FWorkbook = Workbook; }
  TBiffLinkTable* GetLinkTable() const;
  TBiffFormulaRetType RetType(int Index) const { return FRetTypes.at(static_cast<size_t>(Index)); }
  // True when the token's value is wrapped in a parenthesis token (see
  // CalcRetTypes).
  bool NeedsParen(int Index) const { return FParens.at(static_cast<size_t>(Index)); }
  const TBiffFormulaParser& Parser() const { return FParser; }

  static TBiffFormulaCellRef GetCellPos(const TBiffFormulaToken& Token);

private:
  void CalcRetTypes();
  void SelectToken(int Index);
  const TBiffFormulaToken& Token(int Offset) const;
  void CompileToken();
  void EmitOp(TBiffFormulaOperatorKind Kind, int Count);
  void EmitPush(const TBiffFormulaToken& T);
  void EmitNum(double Value);
  void EmitArea(const TBiffFormulaToken& First, const TBiffFormulaToken& Second);
  void EmitExtCell(const TBiffFormulaToken& Sheet, const TBiffFormulaToken& Cell);
  void EmitExtArea(const TBiffFormulaToken& Sheet, const TBiffFormulaToken& First, const TBiffFormulaToken& Second);
  void EmitFunc(const std::string& Name, int Count);
  static bool IsCell(const TBiffFormulaToken& T);
  static bool IsStr(const TBiffFormulaToken& T);
  static double NumberValue(const std::string& Text);

  TBiffFormulaParser FParser;
  int FPos = 0;
  TBiffFormulaCodeEmitter FEmitter;
  TMemoryStream FCode;
  TBiffLinkTable* FLinkTable = nullptr;
  TBiffWorkbook* FWorkbook = nullptr;
  std::vector<TBiffFormulaRetType> FRetTypes;
  std::vector<bool> FParens;
};

// A cell holding compiled formula bytes, written as a FORMULA record whose
// cached result is 0.0; readers recalculate it.
class TBiffFormulaCell : public TBiffCell {
public:
  // Takes the stream. Raises EBiffError when the bytes cannot fit one
  // FORMULA record.
  explicit TBiffFormulaCell(std::unique_ptr<TStream> Inst);
  void Flush(TBiffStream* Stream) override;
  TStream* Inst() const { return FInst.get(); }

private:
  std::unique_ptr<TStream> FInst;
};

// Compiles Formula and adds it as a formula cell at (Row, Col); sheet
// references go through the sheet's workbook link table.
void BiffAddFormula(TBiffSheet* Sheet, int32_t Row, int32_t Col, int32_t XF, const std::string& Formula);
