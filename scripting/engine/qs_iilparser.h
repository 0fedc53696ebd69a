// The grammar-driven parser and the builder of executable objects.
//
// TqsILParser has no language built in: it reads the grammar document of the
// script's language, configures the scanner from it and walks the grammar's
// rules over the script text, producing the intermediate program (an XML
// document in the library's own model). The second half builds that program
// into the script's items, statements, designators and expressions.
//
// One parser serves one operation (compile, IL export, IL import, one late
// binding) and is freed afterwards.
//
// Grammar settings beyond the scanner's (children of the `parser` element):
//   <endoftext text="errN"/>  after the program rule, anything but blanks,
//                             comments and line ends left in the text is
//                             the syntax error errN at its position (for
//                             languages whose programs have no end marker).
//
// Included units: a unit named in a uses clause or include directive is
// taken from the script's OnGetUnit handler, or else read from one of the
// script's IncludePath folders. Only relative names that stay inside those
// folders are accepted, and an empty IncludePath entry allows no folder, so
// a script reads no file unless its host named the folders it may use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "scripting/engine/qs_iexpression.h"
#include "scripting/engine/qs_iparser.h"
#include "scripting/engine/qs_istatements.h"
#include "scripting/engine/qs_script.h"
#include "scripting/engine/qs_xml.h"

enum TqsEmitOp : uint8_t { emNone, emCreate, emFree };

// Nesting limits: deeper texts are compile errors instead of stack overflows.
constexpr int kqsMaxRuleDepth = 2000;
constexpr int kqsMaxBuildDepth = 400;

class TqsILParser : public TObject {
public:
  explicit TqsILParser(TqsScript* AProgram);
  ~TqsILParser() override;

  // Loads the grammar of LangName and configures the scanner.
  void SelectLanguage(const std::string& LangName);
  // Parses Text into ILScript; false leaves the first syntax error in the
  // script's ErrorMsg and ErrorPos.
  bool MakeILScript(const std::string& Text);
  TqsXMLDocument* ILScript() const { return FILScript.get(); }
  // The output lines of the last successful MakeILScript, between the
  // <program> lines.
  const std::vector<std::string>& ILLines() const { return FILLines; }

  const std::string& LangName() const { return FLangName; }
  // The script text that expression sources are cut from, when the IL
  // program was parsed by another parser.
  void SetSourceText(const std::string& Text) { FParser->SetText(Text); }

  // Builds ILScript into the script; errors go to ErrorMsg and ErrorPos.
  void ParseILScript();

  // The building half's entries for one designator, set or expression of
  // the intermediate program (qs_iilbuilder.cpp); public because a late
  // binding builds its designator when it first runs, and for tests.
  TqsDesignator* DoDesignator(TqsXMLItem* Item, TqsScript* Prog, TqsEmitOp EmitOp);
  TqsSetExpression* DoSet(TqsXMLItem* Item, TqsScript* Prog);
  TqsExpression* DoExpression(TqsXMLItem* Item, TqsScript* Prog);

  std::string FUnitName;

private:
  struct GItem;
  struct Frame;
  struct TGrammar;

  // Parsing.
  static std::shared_ptr<const TGrammar> GrammarOf(const std::string& LangName);
  static GItem* Wrap(TGrammar& G, TqsXMLItem* X, bool IsDef);
  GItem* FindRule(const std::string& Name);
  bool Run(GItem* Item);
  bool RunLoop(GItem* Item);
  // Kept out of Run, whose frame is on the stack once per nesting level.
  [[gnu::noinline]] bool ReadToken(GItem* Item, int32_t Start, size_t& Mark);
  [[gnu::noinline]] void Emit(GItem* Item, int32_t Start, size_t& Mark, const std::string& Token);
  [[gnu::noinline]] void Complete(GItem* Item, int32_t Start, size_t& Mark, bool Flag);
  [[gnu::noinline]] void RecordError(GItem* Item, int32_t Start);
  [[gnu::noinline]] void CheckTime();
  bool StoppedByTime();
  void RecordErrorText(const std::string& Msg, const std::string& Pos);
  std::string PosAt(int32_t P);
  void IncludeUnit(const std::string& Name, const std::string& Pos, size_t& Mark);
  bool ReadUnitText(const std::string& Name, std::string& Text, std::string& Error);

  // Building.
  void ErrorPos(TqsXMLItem* Item);
  void CheckIdent(TqsScript* Prog, const std::string& Name);
  TqsClassVariable* FindClass(const std::string& TypeName);
  void CheckTypeCompatibility(TqsCustomVariable* Var1, TqsCustomVariable* Var2);
  TqsCustomVariable* FindVar(TqsScript* Prog, const std::string& Name);
  TqsVarType FindType(std::string Name);
  TqsCustomVariable* CreateVar(TqsXMLItem* Item, TqsScript* Prog, const std::string& Name, TqsStatement* Statement,
                               bool CreateParam, bool IsVarParam);
  void MakeArray(TqsXMLItem* ArrayItem, TqsScript* Prog, TqsCustomVariable* Var, Variant& Value, TqsVarType ElemTyp,
                 const std::string& ElemTypeName);
  void DoProgram(TqsXMLItem* Item, TqsScript* Prog);
  void DeclareRoutines(TqsXMLItem* Item, TqsScript* Prog);
  void DoUses(TqsXMLItem* Item, TqsScript* Prog);
  void DoVar(TqsXMLItem* Item, TqsScript* Prog, TqsStatement* Statement);
  void DoConst(TqsXMLItem* Item, TqsScript* Prog);
  void DoParameters(TqsXMLItem* Item, TqsProcVariable* Routine);
  void DoProc1(TqsXMLItem* Item, TqsScript* Prog);
  void DoFunc1(TqsXMLItem* Item, TqsScript* Prog);
  void DoProc2(TqsXMLItem* Item, TqsScript* Prog);
  void DoCompoundStmt(TqsXMLItem* Item, TqsScript* Prog, TqsStatement* Statement);
  void DoStmt(TqsXMLItem* Item, TqsScript* Prog, TqsStatement* Statement);
  void DoAssign(TqsXMLItem* Item, TqsScript* Prog, TqsStatement* Statement);
  void DoCall(TqsXMLItem* Item, TqsScript* Prog, TqsStatement* Statement);
  void DoIf(TqsXMLItem* Item, TqsScript* Prog, TqsStatement* Statement);
  void DoFor(TqsXMLItem* Item, TqsScript* Prog, TqsStatement* Statement);
  void DoVbFor(TqsXMLItem* Item, TqsScript* Prog, TqsStatement* Statement);
  void DoCppFor(TqsXMLItem* Item, TqsScript* Prog, TqsStatement* Statement);
  void DoWhile(TqsXMLItem* Item, TqsScript* Prog, TqsStatement* Statement);
  void DoRepeat(TqsXMLItem* Item, TqsScript* Prog, TqsStatement* Statement);
  void DoCase(TqsXMLItem* Item, TqsScript* Prog, TqsStatement* Statement);
  void DoTry(TqsXMLItem* Item, TqsScript* Prog, TqsStatement* Statement);
  void DoReturn(TqsXMLItem* Item, TqsScript* Prog, TqsStatement* Statement);
  void DoWith(TqsXMLItem* Item, TqsScript* Prog, TqsStatement* Statement);
  void DoDelete(TqsXMLItem* Item, TqsScript* Prog, TqsStatement* Statement);
  void DoLoopVariable(TqsXMLItem* Item, TqsScript* Prog, TqsCustomVariable*& Var);
  void AddExpressionItems(TqsExpression* E, TqsXMLItem* Item, TqsScript* Prog);
  bool WithSearch(TqsDesignator* D, TqsXMLItem* Item, TqsScript* Prog, const std::string& Name);
  // The parts of DoDesignator; those returning bool return true when the
  // designator binds late and is handed out as it stands.
  void AddAddressLink(TqsDesignator* D, TqsXMLItem* Item, TqsScript* Prog);
  bool StartDesignator(TqsDesignator* D, TqsDesignatorItem* Link, const std::string& Text, TqsXMLItem* Item,
                       TqsScript* Prog, TqsEmitOp EmitOp);
  bool ExtendDesignator(TqsDesignator* D, TqsDesignatorItem* Link, const std::string& Text, TqsXMLItem* Item,
                        TqsScript* Prog);
  bool LinkClassMember(TqsDesignator* D, TqsDesignatorItem* Link, const std::string& Text, const std::string& ClassName,
                       const Variant& CompileValue, TqsXMLItem* Item, TqsScript* Prog);
  void AddFreeLink(TqsDesignator* D);
  void FinishDesignator(TqsDesignator*& D, TqsScript* Prog);
  TqsDesignator* LateBind(TqsDesignator* D, TqsXMLItem* Item, bool VariantResult);
  template <class T>
  T* NewStmt(TqsXMLItem* Item, TqsScript* Prog, TqsStatement* Statement);

  std::string FErrorPos;
  // The selected language's grammar, shared with other parsers.
  std::shared_ptr<const TGrammar> FGrammar;
  std::unique_ptr<TqsXMLDocument> FILScript;
  std::string FLangName;
  bool FNeedDeclareVars = true;
  std::unique_ptr<TqsParser> FParser;
  TqsScript* FProgram;
  TqsXMLItem* FProgRoot = nullptr;
  TqsXMLItem* FRoot = nullptr;
  std::vector<std::string> FUsesList;
  struct WithEntry {
    std::string Name;
    TqsWithStmt* Stmt;
  };
  std::vector<WithEntry> FWithList;

  // Parse state.
  std::vector<std::string> FOut;
  std::vector<std::string> FILLines;
  std::string FErrMsg;
  std::string FErrPosText;
  bool FErrTerm = false;
  int FErrSerial = 0;
  int FDepth = 0;
  // Rule items run, for a look at the clock now and then.
  uint32_t FSteps = 0;
  std::string FEndOfTextErr;
  int FBuildDepth = 0;
};

// The compiler that TqsScript uses: the parser and builder above.
TqsCompiler qsILCompiler();

// Makes sure the standard units (PascalScript, the standard library, this
// compiler) are registered; they register themselves at start-up whenever
// this unit is part of the program.
void qsInitScriptEngine();
