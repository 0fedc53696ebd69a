// The building half of TqsILParser: the intermediate program into items,
// statements, designators and expressions of the script.
#include <memory>

#include "rtl/allocbound.h"
#include "rtl/exceptions.h"
#include "rtl/scopeguard.h"
#include "rtl/streams.h"
#include "rtl/stringlist.h"
#include "scripting/engine/qs_ibasic.h"
#include "scripting/engine/qs_icpp.h"
#include "scripting/engine/qs_iilparser.h"
#include "scripting/engine/qs_ijs.h"
#include "scripting/engine/qs_ipascal.h"
#include "scripting/engine/qs_isysrtti.h"
#include "scripting/engine/qs_itools.h"
#include "scripting/engine/qs_stack.h"
#include "scripting/engine/qs_util.h"

namespace {

std::string Quoted(const std::string& S) { return "'" + S + "'"; }

// Counts nesting of the recursive builders; too deep a program is refused,
// also when the thread's stack would not hold it. Building computes
// constants, initial values and array bounds, which may call the script's
// functions and built-ins on large values: it stops at the time bound of
// the run it belongs to, when one is open.
struct TBuildDepth {
  int& D;
  explicit TBuildDepth(int& AD) : D(AD) {
    TTimeLimit::Check();
    if (++D > kqsMaxBuildDepth || qsStackLow()) {
      --D;
      throw EqsScriptError("Nesting too deep");
    }
  }
  ~TBuildDepth() { --D; }
};

// The compile-time value of an item, without running it: routines and host
// members are not called while the script is built.
Variant CompileTimeValue(TqsCustomVariable* V) {
  if (dynamic_cast<TqsVariable*>(V) != nullptr) return V->GetValue();
  if (dynamic_cast<TqsProcVariable*>(V) != nullptr || dynamic_cast<TqsCustomHelper*>(V) != nullptr ||
      dynamic_cast<TqsClassVariable*>(V) != nullptr || dynamic_cast<TqsDesignator*>(V) != nullptr)
    return Null();
  return V->StoredValue();
}

bool IsNilValue(const Variant& V) {
  if (V.IsEmptyOrNull()) return true;
  if (VarIsOrdinal(V) && V.VType() != varBoolean) return V.AsInt64() == 0;
  return false;
}

}  // namespace

// ---------------------------------------------------------------- lookups and checks

void TqsILParser::ErrorPos(TqsXMLItem* Item) { FErrorPos = Item->GetProp("pos"); }

void TqsILParser::CheckIdent(TqsScript* Prog, const std::string& Name) {
  if (Prog->FindLocal(Name) != nullptr) throw EqsScriptError(SIdRedeclared + Quoted(Name));
}

TqsClassVariable* TqsILParser::FindClass(const std::string& TypeName) {
  TqsClassVariable* c = FProgram->FindClass(TypeName);
  if (c == nullptr) throw EqsScriptError(SUnknownType + Quoted(TypeName));
  return c;
}

void TqsILParser::CheckTypeCompatibility(TqsCustomVariable* Var1, TqsCustomVariable* Var2) {
  if (!AssignCompatible(Var1, Var2, FProgram))
    throw EqsScriptError(SIncompatibleTypes + ": '" + Var1->GetFullTypeName() + "', '" + Var2->GetFullTypeName() + "'");
}

TqsCustomVariable* TqsILParser::FindVar(TqsScript* Prog, const std::string& Name) {
  if (TqsCustomVariable* v = Prog->Find(Name)) return v;
  if (FNeedDeclareVars) throw EqsScriptError(SIdUndeclared + Quoted(Name));
  auto* v = new TqsVariable(Name, qvtVariant, "");
  v->OnGetVarValue = FProgram->OnGetVarValue;
  FProgram->Add(Name, v);
  return v;
}

TqsVarType TqsILParser::FindType(std::string Name) {
  auto alias = [&](TqsXMLItem* Types) {
    if (Types == nullptr) return false;
    int i = Types->Find(Name);
    if (i < 0) return false;
    Name = Types->Items(i)->GetProp("type");
    return true;
  };
  bool found = FProgRoot != nullptr && alias(FProgRoot->FindItem("types"));
  if (!found && FRoot != nullptr) alias(FRoot->FindItem("types"));
  TqsVarType t = StrToVarType(Name, FProgram);
  if (t == qvtClass) FindClass(Name);
  return t;
}

// ---------------------------------------------------------------- variables

void TqsILParser::MakeArray(TqsXMLItem* ArrayItem, TqsScript* Prog, TqsCustomVariable* Var, Variant& Value,
                            TqsVarType ElemTyp, const std::string& ElemTypeName) {
  std::vector<int> bounds;
  for (int i = 0; i < ArrayItem->Count(); ++i) {
    TqsXMLItem* dim = ArrayItem->Items(i);
    if (!qsSameText(dim->Name, "dim")) continue;
    std::vector<Variant> values;
    for (int j = 0; j < dim->Count() && values.size() < 2; ++j) {
      if (!qsSameText(dim->Items(j)->Name, "expr")) continue;
      std::unique_ptr<TqsExpression> e(DoExpression(dim->Items(j), Prog));
      values.push_back(e->GetValue());
    }
    if (values.size() == 2) {
      bounds.push_back(values[0].AsInteger());
      bounds.push_back(values[1].AsInteger());
    } else if (values.size() == 1) {
      bounds.push_back(0);
      bounds.push_back(values[0].AsInteger() - 1);
    }
  }
  if (bounds.empty()) bounds = {0, 0};
  Value = VarArrayCreate(bounds, varVariant);
  auto* helper = new TqsArrayHelper("", static_cast<int>(bounds.size() / 2), ElemTyp, ElemTypeName);
  Prog->Add("", helper);
  Var->RefItem = helper;
  Var->Typ = qvtArray;
}

TqsCustomVariable* TqsILParser::CreateVar(TqsXMLItem* Item, TqsScript* Prog, const std::string& Name,
                                          TqsStatement* Statement, bool CreateParam, bool IsVarParam) {
  const std::string sourcePos = FErrorPos;
  std::string typeName = "Variant";
  int typeIdx = Item->Find("type");
  bool leadingType = typeIdx == 0;
  if (typeIdx >= 0) {
    typeName = Item->Items(typeIdx)->GetProp("text");
    ErrorPos(Item->Items(typeIdx));
  }
  TqsVarType typ = FindType(typeName);
  Variant value;
  switch (typ) {
    case qvtBool: value = Variant(false); break;
    case qvtChar:
    case qvtString: value = Variant(""); break;
    case qvtArray:
    case qvtVariant:
    case qvtEnum:
    case qvtConstructor: value = Null(); break;
    default: value = Variant(0); break;
  }

  TqsXMLItem* arrayItem = nullptr;
  TqsXMLItem* initItem = nullptr;
  int identIdx = -1;
  for (int i = 0; i < Item->Count(); ++i) {
    TqsXMLItem* c = Item->Items(i);
    if (qsSameText(c->Name, "ident") && qsSameText(c->GetProp("text"), Name)) {
      identIdx = i;
      break;
    }
  }
  for (int i = identIdx + 1; identIdx >= 0 && i < Item->Count(); ++i) {
    TqsXMLItem* c = Item->Items(i);
    if (leadingType && qsSameText(c->Name, "ident")) break;
    if (qsSameText(c->Name, "array"))
      arrayItem = c;
    else if (qsSameText(c->Name, "init"))
      initItem = c;
  }

  std::unique_ptr<TqsCustomVariable> v;
  if (CreateParam)
    v = std::make_unique<TqsParamItem>(Name, typ, typeName, initItem != nullptr, IsVarParam);
  else if (typ == qvtChar || typ == qvtString)
    v = std::make_unique<TqsStringVariable>(Name, typ, typeName);
  else
    v = std::make_unique<TqsVariable>(Name, typ, typeName);

  if (arrayItem != nullptr) MakeArray(arrayItem, Prog, v.get(), value, typ, typeName);
  if (initItem != nullptr && Statement == nullptr && initItem->Count() > 0) {
    std::unique_ptr<TqsExpression> e(DoExpression(initItem->Items(0), Prog));
    TqsCustomVariable probe("", v->Typ, v->TypeName);
    CheckTypeCompatibility(&probe, e.get());
    value = e->GetValue();
  }
  v->SetValue(value);
  v->SourcePos = sourcePos;
  v->SourceUnit = FUnitName;
  v->OnGetVarValue = FProgram->OnGetVarValue;
  if (auto* p = dynamic_cast<TqsParamItem*>(v.get())) p->DefValue = v->StoredValue();

  if (initItem != nullptr && Statement != nullptr && initItem->Count() > 0) {
    TqsXMLItem* varElem = Item;
    auto* stmt = new TqsAssignmentStmt(Prog, FUnitName, varElem->GetProp("pos"));
    Statement->Add(stmt);
    auto d = std::make_unique<TqsVariableDesignator>(Prog);
    auto* link = new TqsDesignatorItem;
    link->Ref = v.get();
    d->Add(link);
    d->Finalize();
    stmt->Designator = std::move(d);
    stmt->Expression.reset(DoExpression(initItem->Items(0), Prog));
    CheckTypeCompatibility(stmt->Designator.get(), stmt->Expression.get());
    stmt->Optimize();
    FProgram->AddCodeLine(FUnitName, stmt->SourcePos);
  }
  return v.release();
}

// ---------------------------------------------------------------- declarations

void TqsILParser::DoVar(TqsXMLItem* Item, TqsScript* Prog, TqsStatement* Statement) {
  for (int i = 0; i < Item->Count(); ++i) {
    TqsXMLItem* c = Item->Items(i);
    if (!qsSameText(c->Name, "ident")) continue;
    ErrorPos(c);
    std::string name = c->GetProp("text");
    CheckIdent(Prog, name);
    Prog->Add(name, CreateVar(Item, Prog, name, Statement, false, false));
  }
}

void TqsILParser::DoConst(TqsXMLItem* Item, TqsScript* Prog) {
  if (Item->Count() < 2) return;
  ErrorPos(Item->Items(0));
  std::string name = Item->Items(0)->GetProp("text");
  CheckIdent(Prog, name);
  std::unique_ptr<TqsExpression> e(DoExpression(Item->Items(1), Prog));
  auto v = std::make_unique<TqsVariable>(name, e->Typ, e->TypeName);
  v->SetValue(e->GetValue());
  v->IsReadOnly = true;
  v->SourcePos = Item->Items(0)->GetProp("pos");
  v->SourceUnit = FUnitName;
  Prog->Add(name, v.release());
}

void TqsILParser::DoParameters(TqsXMLItem* Item, TqsProcVariable* Routine) {
  if (!qsSameText(Item->Name, "parameters")) return;
  bool groupByRef = false;
  for (int i = 0; i < Item->Count(); ++i) {
    TqsXMLItem* group = Item->Items(i);
    if (qsSameText(group->Name, "varparams")) {
      groupByRef = true;
      continue;
    }
    if (!qsSameText(group->Name, "var")) continue;
    bool nameByRef = false;
    for (int j = 0; j < group->Count(); ++j) {
      TqsXMLItem* c = group->Items(j);
      if (qsSameText(c->Name, "varparam")) {
        nameByRef = true;
        continue;
      }
      if (!qsSameText(c->Name, "ident")) continue;
      ErrorPos(c);
      std::string name = c->GetProp("text");
      // A function's parameter named Result is its result (JScript event
      // handlers are written so): it replaces the implicit variable.
      TqsCustomVariable* implicitResult = nullptr;
      if (Routine->IsFunc && qsSameText(name, "Result") && Routine->RefItem != nullptr &&
          dynamic_cast<TqsParamItem*>(Routine->RefItem) == nullptr &&
          Routine->Prog->FindLocal(name) == Routine->RefItem)
        implicitResult = Routine->RefItem;
      if (implicitResult == nullptr) CheckIdent(Routine->Prog, name);
      TqsCustomVariable* p = CreateVar(group, Routine->Prog, name, nullptr, true, groupByRef || nameByRef);
      Routine->Add(p);
      Routine->Prog->Add(name, p);
      if (implicitResult != nullptr) {
        Routine->Prog->Remove(implicitResult);
        delete implicitResult;
        Routine->RefItem = p;
      }
      nameByRef = false;
    }
    groupByRef = false;
  }
}

void TqsILParser::DoProc1(TqsXMLItem* Item, TqsScript* Prog) {
  if (Item->Count() == 0) return;
  ErrorPos(Item->Items(0));
  std::string name = Item->Items(0)->GetProp("text");
  CheckIdent(Prog, name);
  auto* p = new TqsProcVariable(name, qvtInt, "", Prog, false);
  p->SourcePos = Item->GetProp("pos");
  p->SourceUnit = FUnitName;
  Prog->Add(name, p);
  for (int i = 0; i < Item->Count(); ++i) DoParameters(Item->Items(i), p);
}

void TqsILParser::DoFunc1(TqsXMLItem* Item, TqsScript* Prog) {
  TqsVarType typ = qvtVariant;
  std::string typeName;
  int t = Item->Find("type");
  if (t >= 0) {
    ErrorPos(Item->Items(t));
    typeName = Item->Items(t)->GetProp("text");
    typ = FindType(typeName);
  }
  int n = Item->Find("name");
  if (n < 0) return;
  ErrorPos(Item->Items(n));
  std::string name = Item->Items(n)->GetProp("text");
  CheckIdent(Prog, name);
  auto* p = new TqsProcVariable(name, typ, typeName, Prog, !qsSameText(typeName, "void"));
  p->SourcePos = Item->GetProp("pos");
  p->SourceUnit = FUnitName;
  Prog->Add(name, p);
  for (int i = 0; i < Item->Count(); ++i) DoParameters(Item->Items(i), p);
}

void TqsILParser::DoProc2(TqsXMLItem* Item, TqsScript* Prog) {
  int n = Item->Find("name");
  if (n < 0) return;
  ErrorPos(Item->Items(n));
  std::string name = Item->Items(n)->GetProp("text");
  // Only a routine declared by the first pass in this scope is built.
  auto* routine = dynamic_cast<TqsProcVariable*>(Prog->FindLocal(name));
  if (routine == nullptr || routine->SourcePos != Item->GetProp("pos"))
    throw EqsScriptError("Routine must be declared at the top level of its block: " + Quoted(name));
  DoProgram(Item, routine->Prog);
}

void TqsILParser::DeclareRoutines(TqsXMLItem* Item, TqsScript* Prog) {
  TBuildDepth depth(FBuildDepth);
  for (int i = 0; i < Item->Count(); ++i) {
    TqsXMLItem* c = Item->Items(i);
    std::string n = qsLowerCase(c->Name);
    if (n == "procedure")
      DoProc1(c, Prog);
    else if (n == "function")
      DoFunc1(c, Prog);
    else if (n == "compoundstmt")
      DeclareRoutines(c, Prog);
  }
}

void TqsILParser::DoProgram(TqsXMLItem* Item, TqsScript* Prog) {
  TqsXMLItem* saved = FProgRoot;
  FProgRoot = Item;
  DeclareRoutines(Item, Prog);
  DoCompoundStmt(Item, Prog, Prog->Statement());
  FProgRoot = saved;
}

void TqsILParser::DoUses(TqsXMLItem* Item, TqsScript* Prog) {
  std::string savedUnit = FUnitName;
  FUnitName = Item->GetProp("unit");
  std::string text;
  if (FProgram->OnGetILUnit) FProgram->OnGetILUnit(FProgram, FUnitName, text);
  if (!text.empty()) {
    TStringList lines;
    lines.SetText(text);
    TStringStream ss(lines.Text());
    TqsXMLDocument doc;
    doc.LoadFromStream(&ss);
    DoProgram(doc.Root(), Prog);
  } else {
    for (int i = 0; i < Item->Count(); ++i) DoProgram(Item->Items(i), Prog);
  }
  FUnitName = savedUnit;
}

void TqsILParser::ParseILScript() {
  FWithList.clear();
  FProgram->ErrorUnit.clear();
  FUnitName.clear();
  try {
    DoProgram(FILScript->Root(), FProgram);
    FProgram->ErrorPos.clear();
  } catch (const std::exception& e) {
    std::string msg = e.what();
    FProgram->ErrorMsg = msg.empty() ? std::string("Compile error") : msg;
    FProgram->ErrorPos = FErrorPos;
    FProgram->ErrorUnit = FUnitName;
  }
}

// ---------------------------------------------------------------- statements

template <class T>
T* TqsILParser::NewStmt(TqsXMLItem* Item, TqsScript* Prog, TqsStatement* Statement) {
  auto* s = new T(Prog, FUnitName, Item->GetProp("pos"));
  Statement->Add(s);
  return s;
}

void TqsILParser::DoCompoundStmt(TqsXMLItem* Item, TqsScript* Prog, TqsStatement* Statement) {
  for (int i = 0; i < Item->Count(); ++i) DoStmt(Item->Items(i), Prog, Statement);
}

void TqsILParser::DoStmt(TqsXMLItem* Item, TqsScript* Prog, TqsStatement* Statement) {
  TBuildDepth depth(FBuildDepth);
  std::string n = qsLowerCase(Item->Name);
  const size_t before = static_cast<size_t>(Statement->Count());
  if (n == "assignstmt")
    DoAssign(Item, Prog, Statement);
  else if (n == "callstmt")
    DoCall(Item, Prog, Statement);
  else if (n == "ifstmt")
    DoIf(Item, Prog, Statement);
  else if (n == "casestmt")
    DoCase(Item, Prog, Statement);
  else if (n == "forstmt")
    DoFor(Item, Prog, Statement);
  else if (n == "vbforstmt")
    DoVbFor(Item, Prog, Statement);
  else if (n == "cppforstmt")
    DoCppFor(Item, Prog, Statement);
  else if (n == "whilestmt")
    DoWhile(Item, Prog, Statement);
  else if (n == "repeatstmt")
    DoRepeat(Item, Prog, Statement);
  else if (n == "trystmt")
    DoTry(Item, Prog, Statement);
  else if (n == "break")
    NewStmt<TqsBreakStmt>(Item, Prog, Statement);
  else if (n == "continue")
    NewStmt<TqsContinueStmt>(Item, Prog, Statement);
  else if (n == "exit")
    NewStmt<TqsExitStmt>(Item, Prog, Statement);
  else if (n == "return")
    DoReturn(Item, Prog, Statement);
  else if (n == "with")
    DoWith(Item, Prog, Statement);
  else if (n == "delete")
    DoDelete(Item, Prog, Statement);
  else if (n == "compoundstmt")
    DoCompoundStmt(Item, Prog, Statement);
  else if (n == "uses")
    DoUses(Item, Prog);
  else if (n == "var")
    DoVar(Item, Prog, Statement);
  else if (n == "const")
    DoConst(Item, Prog);
  else if (n == "procedure" || n == "function")
    DoProc2(Item, Prog);
  if (static_cast<size_t>(Statement->Count()) > before && n != "compoundstmt" && n != "var" && n != "with")
    FProgram->AddCodeLine(FUnitName, Item->GetProp("pos"));
}

void TqsILParser::DoAssign(TqsXMLItem* Item, TqsScript* Prog, TqsStatement* Statement) {
  if (Item->Count() < 2) return;
  std::unique_ptr<TqsDesignator> d(DoDesignator(Item->Items(0), Prog, emNone));
  std::string op;
  TqsXMLItem* exprItem = Item->Items(1);
  if (qsSameText(exprItem->Name, "modificator")) {
    op = exprItem->GetProp("text");
    if (Item->Count() < 3) return;
    exprItem = Item->Items(2);
  }
  std::unique_ptr<TqsExpression> e(DoExpression(exprItem, Prog));
  if (d->IsReadOnly) throw EqsScriptError(SLeftCantAssigned);
  CheckTypeCompatibility(d.get(), e.get());
  if (op.empty()) {
    op = e->Optimize(d.get());
    if (op == " ") op.clear();
  }
  TqsAssignmentStmt* s;
  if (op == "+")
    s = NewStmt<TqsAssignPlusStmt>(Item, Prog, Statement);
  else if (op == "-")
    s = NewStmt<TqsAssignMinusStmt>(Item, Prog, Statement);
  else if (op == "*")
    s = NewStmt<TqsAssignMulStmt>(Item, Prog, Statement);
  else if (op == "/")
    s = NewStmt<TqsAssignDivStmt>(Item, Prog, Statement);
  else
    s = NewStmt<TqsAssignmentStmt>(Item, Prog, Statement);
  s->Designator = std::move(d);
  s->Expression = std::move(e);
  s->Optimize();
}

void TqsILParser::DoCall(TqsXMLItem* Item, TqsScript* Prog, TqsStatement* Statement) {
  if (Item->Count() < 1) return;
  auto* s = NewStmt<TqsCallStmt>(Item, Prog, Statement);
  s->Designator.reset(DoDesignator(Item->Items(0), Prog, emNone));
  if (Item->Count() > 1) {
    s->Modificator = Item->Items(1)->GetProp("text");
    if (s->Designator->IsReadOnly) throw EqsScriptError(SLeftCantAssigned);
  }
}

void TqsILParser::DoIf(TqsXMLItem* Item, TqsScript* Prog, TqsStatement* Statement) {
  if (Item->Count() < 1) return;
  auto* s = NewStmt<TqsIfStmt>(Item, Prog, Statement);
  s->Condition.reset(DoExpression(Item->Items(0), Prog));
  for (int i = 1; i < Item->Count(); ++i) {
    TqsXMLItem* c = Item->Items(i);
    if (qsSameText(c->Name, "thenstmt"))
      DoCompoundStmt(c, Prog, s);
    else if (qsSameText(c->Name, "elsestmt"))
      DoCompoundStmt(c, Prog, s->ElseStmt.get());
  }
}

void TqsILParser::DoLoopVariable(TqsXMLItem* Item, TqsScript* Prog, TqsCustomVariable*& Var) {
  ErrorPos(Item);
  TqsCustomVariable* v = FindVar(Prog, Item->GetProp("text"));
  auto* tv = dynamic_cast<TqsVariable*>(v);
  if (tv == nullptr || tv->IsReadOnly ||
      !(tv->Typ == qvtInt || tv->Typ == qvtFloat || tv->Typ == qvtVariant || tv->Typ == qvtInt64))
    throw EqsScriptError(SForError);
  Var = v;
}

void TqsILParser::DoFor(TqsXMLItem* Item, TqsScript* Prog, TqsStatement* Statement) {
  if (Item->Count() < 3) return;
  auto* s = NewStmt<TqsForStmt>(Item, Prog, Statement);
  DoLoopVariable(Item->Items(0), Prog, s->Variable);
  s->BeginValue.reset(DoExpression(Item->Items(1), Prog));
  CheckTypeCompatibility(s->Variable, s->BeginValue.get());
  int i = 2;
  if (qsSameText(Item->Items(i)->Name, "downto")) {
    s->Down = true;
    ++i;
  }
  if (i >= Item->Count()) throw EqsScriptError(SIncompatibleTypes);
  s->EndValue.reset(DoExpression(Item->Items(i), Prog));
  CheckTypeCompatibility(s->Variable, s->EndValue.get());
  ++i;
  if (i < Item->Count()) DoStmt(Item->Items(i), Prog, s);
}

void TqsILParser::DoVbFor(TqsXMLItem* Item, TqsScript* Prog, TqsStatement* Statement) {
  if (Item->Count() < 3) return;
  auto* s = NewStmt<TqsVbForStmt>(Item, Prog, Statement);
  DoLoopVariable(Item->Items(0), Prog, s->Variable);
  s->BeginValue.reset(DoExpression(Item->Items(1), Prog));
  CheckTypeCompatibility(s->Variable, s->BeginValue.get());
  s->EndValue.reset(DoExpression(Item->Items(2), Prog));
  CheckTypeCompatibility(s->Variable, s->EndValue.get());
  int i = 3;
  if (i < Item->Count() && qsSameText(Item->Items(i)->Name, "expr")) {
    s->Step.reset(DoExpression(Item->Items(i), Prog));
    CheckTypeCompatibility(s->Variable, s->Step.get());
    ++i;
  }
  if (i < Item->Count()) DoStmt(Item->Items(i), Prog, s);
}

void TqsILParser::DoCppFor(TqsXMLItem* Item, TqsScript* Prog, TqsStatement* Statement) {
  // The parts are taken by position: initialisation, condition, step, body.
  if (Item->Count() != 4) {
    if (Item->Count() > 0) ErrorPos(Item->Items(0));
    throw EqsScriptError("Invalid for statement");
  }
  auto* s = NewStmt<TqsCppForStmt>(Item, Prog, Statement);
  DoStmt(Item->Items(0), Prog, s->FirstStmt.get());
  s->Expression.reset(DoExpression(Item->Items(1), Prog));
  DoStmt(Item->Items(2), Prog, s->SecondStmt.get());
  DoStmt(Item->Items(3), Prog, s);
}

void TqsILParser::DoWhile(TqsXMLItem* Item, TqsScript* Prog, TqsStatement* Statement) {
  if (Item->Count() < 1) return;
  auto* s = NewStmt<TqsWhileStmt>(Item, Prog, Statement);
  s->Condition.reset(DoExpression(Item->Items(0), Prog));
  if (Item->Count() > 1) DoStmt(Item->Items(1), Prog, s);
}

void TqsILParser::DoRepeat(TqsXMLItem* Item, TqsScript* Prog, TqsStatement* Statement) {
  if (Item->Count() < 1) return;
  auto* s = NewStmt<TqsRepeatStmt>(Item, Prog, Statement);
  int cond = Item->Count() - 1;
  if (qsSameText(Item->Items(cond)->Name, "inverse")) {
    s->InverseCondition = true;
    --cond;
  }
  if (cond < 0) throw EqsScriptError(SIncompatibleTypes);
  for (int i = 0; i < cond; ++i) DoStmt(Item->Items(i), Prog, s);
  s->Condition.reset(DoExpression(Item->Items(cond), Prog));
}

void TqsILParser::DoCase(TqsXMLItem* Item, TqsScript* Prog, TqsStatement* Statement) {
  if (Item->Count() < 1) return;
  auto* s = NewStmt<TqsCaseStmt>(Item, Prog, Statement);
  s->Condition.reset(DoExpression(Item->Items(0), Prog));
  for (int i = 1; i < Item->Count(); ++i) {
    TqsXMLItem* c = Item->Items(i);
    if (qsSameText(c->Name, "caseselector")) {
      if (c->Count() != 2) continue;
      auto* sel = new TqsCaseSelector(Prog, FUnitName, c->GetProp("pos"));
      s->Add(sel);
      sel->SetExpression.reset(DoSet(c->Items(0), Prog));
      DoStmt(c->Items(1), Prog, sel);
    } else if (i == Item->Count() - 1) {
      DoStmt(c, Prog, s->ElseStmt.get());
    }
  }
}

void TqsILParser::DoTry(TqsXMLItem* Item, TqsScript* Prog, TqsStatement* Statement) {
  auto* s = NewStmt<TqsTryStmt>(Item, Prog, Statement);
  for (int i = 0; i < Item->Count(); ++i) {
    TqsXMLItem* c = Item->Items(i);
    if (qsSameText(c->Name, "exceptstmt")) {
      s->IsExcept = true;
      DoCompoundStmt(c, Prog, s->ExceptStmt.get());
    } else if (qsSameText(c->Name, "finallystmt")) {
      DoCompoundStmt(c, Prog, s->ExceptStmt.get());
    } else {
      DoStmt(c, Prog, s);
    }
  }
}

void TqsILParser::DoReturn(TqsXMLItem* Item, TqsScript* Prog, TqsStatement* Statement) {
  if (Item->Count() > 0) {
    auto* dsgn = new TqsXMLItem;
    dsgn->Name = "dsgn";
    dsgn->SetProp("pos", Item->Items(0)->GetProp("pos"));
    TqsXMLItem* node = dsgn->Add();
    node->Name = "node";
    node->SetProp("text", "Result");
    node->SetProp("pos", Item->Items(0)->GetProp("pos"));
    Item->InsertItem(0, dsgn);
    DoAssign(Item, Prog, Statement);
  }
  NewStmt<TqsExitStmt>(Item, Prog, Statement);
}

void TqsILParser::DoDelete(TqsXMLItem* Item, TqsScript* Prog, TqsStatement* Statement) {
  if (Item->Count() < 1) return;
  auto* s = NewStmt<TqsCallStmt>(Item, Prog, Statement);
  s->Designator.reset(DoDesignator(Item->Items(0), Prog, emFree));
}

void TqsILParser::DoWith(TqsXMLItem* Item, TqsScript* Prog, TqsStatement* Statement) {
  if (Item->Count() < 1) return;
  const size_t opened = FWithList.size();
  // With an empty statement every child is a designator.
  const bool hasStatement = !qsSameText(Item->Items(Item->Count() - 1)->Name, "dsgn");
  const int designators = hasStatement ? Item->Count() - 1 : Item->Count();
  for (int i = 0; i < designators; ++i) {
    std::unique_ptr<TqsDesignator> d(DoDesignator(Item->Items(i), Prog, emNone));
    if (d->Typ != qvtClass && d->Typ != qvtVariant) throw EqsScriptError(SClassRequired);
    std::string name;
    for (int n = 0;; ++n) {
      name = "_WithList_" + std::to_string(n);
      bool used = Prog->FindLocal(name) != nullptr;
      for (const WithEntry& w : FWithList)
        if (qsSameText(w.Name, name)) used = true;
      if (!used) break;
    }
    auto* v = new TqsVariable(name, d->Typ, d->TypeName);
    Prog->Add(name, v);
    auto* s = NewStmt<TqsWithStmt>(Item, Prog, Statement);
    s->Variable = v;
    s->Designator = std::move(d);
    FWithList.push_back({name, s});
  }
  TScopeExit closeWith([&] { FWithList.resize(opened); });
  if (hasStatement) DoStmt(Item->Items(Item->Count() - 1), Prog, Statement);
}

// ---------------------------------------------------------------- designators

bool TqsILParser::WithSearch(TqsDesignator* D, TqsXMLItem* Item, TqsScript* Prog, const std::string& Name) {
  TqsDesignatorItem* first = D->Items(0);
  for (size_t k = FWithList.size(); k-- > 0;) {
    TqsCustomVariable* hidden = Prog->FindLocal(FWithList[k].Name);
    if (hidden == nullptr) continue;
    if (hidden->Typ == qvtVariant) {
      if (Prog->Find(Name) != nullptr) return false;
      first->Ref = hidden;
      D->Finalize();
      auto* copy = new TqsXMLItem;
      copy->Assign(Item);
      auto* node = new TqsXMLItem;
      node->Name = "node";
      node->SetProp("text", hidden->Name);
      copy->InsertItem(0, node);
      D->LateBindingXMLSource = copy;
      return true;
    }
    TqsClassVariable* cls = FProgram->FindClass(hidden->TypeName);
    if (cls == nullptr) continue;
    if (TqsCustomHelper* m = cls->Find(Name)) {
      auto* link = new TqsDesignatorItem;
      link->Ref = hidden;
      link->SourcePos = first->SourcePos;
      D->InsertLink(0, link);
      first->Ref = m;
      return true;
    }
  }
  return false;
}

TqsDesignator* TqsILParser::LateBind(TqsDesignator* D, TqsXMLItem* Item, bool VariantResult) {
  D->Finalize();
  if (VariantResult) {
    D->Typ = qvtVariant;
    D->TypeName.clear();
  }
  auto* copy = new TqsXMLItem;
  copy->Assign(Item);
  D->LateBindingXMLSource = copy;
  return D;
}

namespace {

// The type of the object a variant known while building holds, or a
// string or an array; any other value cannot be stepped into.
TqsVarType VariantValueType(const Variant& V, std::string& ClassName) {
  if (VarIsStr(V)) return qvtString;
  if (VarIsArray(V)) return qvtArray;
  TObject* obj = nullptr;
  bool isObject = VarIsOrdinal(V) && V.VType() != varBoolean;
  if (isObject) {
    try {
      obj = qsVariantToObject(V);
    } catch (const Exception&) {
      isObject = false;
    }
  }
  TqsClassInfo* info = obj != nullptr ? qsClassInfoOf(obj) : nullptr;
  if (!isObject || info == nullptr) throw EqsScriptError(SArrayRequired);
  ClassName = info->Name();
  return qvtClass;
}

// The component a value known while building refers to, if any: its owned
// components can be named after it.
TComponent* OwnerComponentOf(const Variant& V) {
  if (IsNilValue(V) || !VarIsOrdinal(V)) return nullptr;
  try {
    return dynamic_cast<TComponent*>(qsVariantToObject(V));
  } catch (const Exception&) {
    return nullptr;
  }
}

}  // namespace

// "@name": the designator is the name's text, kept as a string.
void TqsILParser::AddAddressLink(TqsDesignator* D, TqsXMLItem* Item, TqsScript* Prog) {
  if (Item->Count() != 2) throw EqsScriptError(SVarRequired);
  TqsXMLItem* second = Item->Items(1);
  ErrorPos(second);
  auto* link = new TqsDesignatorItem;
  link->SourcePos = FErrorPos;
  D->Add(link);
  auto* sv = new TqsStringVariable("", qvtString, "");
  sv->SetValue(Variant(second->GetProp("text")));
  Prog->Add("", sv);
  link->Ref = sv;
}

// The designator's first name: a with-variable's member or a variable in
// scope, followed by the constructor for a creation. True when it binds
// late (the caller hands the designator out as it stands).
bool TqsILParser::StartDesignator(TqsDesignator* D, TqsDesignatorItem* Link, const std::string& Text, TqsXMLItem* Item,
                                  TqsScript* Prog, TqsEmitOp EmitOp) {
  if (WithSearch(D, Item, Prog, Text)) {
    if (D->LateBindingXMLSource != nullptr) return true;
  } else {
    Link->Ref = FindVar(Prog, Text);
  }
  if (EmitOp == emCreate) {
    auto* cls = dynamic_cast<TqsClassVariable*>(D->Items(D->Count() - 1)->Ref);
    if (cls == nullptr) throw EqsScriptError(SClassRequired);
    auto* create = new TqsDesignatorItem;
    create->SourcePos = FErrorPos;
    D->Add(create);
    create->Ref = cls->Find("Create");
    if (create->Ref == nullptr) throw EqsScriptError(SIdUndeclared + Quoted("Create"));
  }
  return false;
}

// A name or an index after an object of class ClassName: its member, its
// default property, or a component it owns. True when it binds late.
bool TqsILParser::LinkClassMember(TqsDesignator* D, TqsDesignatorItem* Link, const std::string& Text,
                                  const std::string& ClassName, const Variant& CompileValue, TqsXMLItem* Item,
                                  TqsScript* Prog) {
  TqsClassVariable* cls = FindClass(ClassName);
  if (Text == "[") {
    Link->Flag = true;
    Link->Ref = cls->DefProperty;
    if (Link->Ref == nullptr) throw EqsScriptError(qsFormatMessage(SClassError, ClassName));
    return false;
  }
  Link->Ref = cls->Find(Text);
  if (Link->Ref != nullptr) return false;
  if (IsNilValue(CompileValue) && !FProgram->IsRunning && Prog->UseClassLateBinding) {
    while (D->Count() > 1) {
      auto* l = D->Items(D->Count() - 1);
      D->Remove(l);
      delete l;
    }
    LateBind(D, Item, true);
    return true;
  }
  if (TComponent* owner = OwnerComponentOf(CompileValue))
    if (TComponent* found = owner->FindComponent(Text)) {
      auto* v = new TqsCustomVariable("", qvtClass, found->ClassName());
      v->SetValue(qsObjectToVariant(found));
      v->IsReadOnly = true;
      // Kept by the scope so it is freed with the script's items.
      Prog->Add("", v);
      Link->Ref = v;
      return false;
    }
  throw EqsScriptError(SIdUndeclared + Quoted(Text));
}

// A step after the first name (Link, the designator's last item): what it
// refers to follows from the item before it. True when it binds late.
bool TqsILParser::ExtendDesignator(TqsDesignator* D, TqsDesignatorItem* Link, const std::string& Text, TqsXMLItem* Item,
                                   TqsScript* Prog) {
  TqsDesignatorItem* prior = D->Items(D->Count() - 2);
  TqsCustomVariable* pr = prior->Ref;
  TqsVarType typ = pr->Typ;
  std::string className = pr->TypeName;
  Variant compileValue = CompileTimeValue(pr);
  auto* method = dynamic_cast<TqsMethodHelper*>(pr);
  const bool pendingIndex = method != nullptr && method->IndexMethod && !prior->Flag;

  if (typ == qvtConstructor && D->Count() >= 3) {
    typ = qvtClass;
    className = D->Items(D->Count() - 3)->Ref->TypeName;
  }
  if (typ == qvtVariant && !pendingIndex) {
    if (IsNilValue(compileValue)) {
      D->Remove(Link);
      delete Link;
      LateBind(D, Item, false);
      return true;
    }
    typ = VariantValueType(compileValue, className);
    if (typ == qvtArray) {
      if (Text != "[") throw EqsScriptError(SIndexRequired);
      Link->Ref = FindVar(Prog, "__ArrayHelper");
      return false;
    }
  }
  if (pendingIndex) {
    prior->Flag = true;
    D->Remove(Link);
    delete Link;
    FErrorPos = prior->SourcePos;
    if (Text != "[") throw EqsScriptError(SIndexRequired);
    return false;
  }
  switch (typ) {
    case qvtString:
      if (Text != "[") throw EqsScriptError(SStringError);
      Link->Ref = FindVar(Prog, "__StringHelper");
      return false;
    case qvtClass: return LinkClassMember(D, Link, Text, className, compileValue, Item, Prog);
    case qvtArray: Link->Ref = pr->RefItem != nullptr ? pr->RefItem : FindVar(Prog, "__ArrayHelper"); return false;
    default: throw EqsScriptError(SArrayRequired);
  }
}

// "Free" after the object a designator names, for a free statement.
void TqsILParser::AddFreeLink(TqsDesignator* D) {
  TqsCustomVariable* last = D->Items(D->Count() - 1)->Ref;
  if (last->Typ != qvtClass && last->Typ != qvtVariant) throw EqsScriptError(SClassRequired);
  TqsClassVariable* obj = FindClass("TObject");
  auto* free = new TqsDesignatorItem;
  free->SourcePos = FErrorPos;
  D->Add(free);
  free->Ref = obj->Find("Free");
  if (free->Ref == nullptr) throw EqsScriptError(SIdUndeclared + Quoted("Free"));
}

TqsDesignator* TqsILParser::DoDesignator(TqsXMLItem* Item, TqsScript* Prog, TqsEmitOp EmitOp) {
  TBuildDepth depth(FBuildDepth);
  std::unique_ptr<TqsDesignator> d(new TqsDesignator(Prog));
  for (int i = 0; i < Item->Count(); ++i) {
    TqsXMLItem* child = Item->Items(i);
    ErrorPos(child);
    std::string kind = qsLowerCase(child->Name);
    if (kind == "expr") {
      std::unique_ptr<TqsExpression> e(DoExpression(child, Prog));
      if (d->Count() == 0) continue;
      d->Items(d->Count() - 1)->Add(e.release());
      continue;
    }
    if (kind == "addr") {
      AddAddressLink(d.get(), Item, Prog);
      break;
    }
    if (kind != "node") continue;

    const std::string text = child->GetProp("text");
    auto* link = new TqsDesignatorItem;
    link->SourcePos = FErrorPos;
    d->Add(link);
    const bool lateBound = d->Count() == 1 ? StartDesignator(d.get(), link, text, Item, Prog, EmitOp)
                                           : ExtendDesignator(d.get(), link, text, Item, Prog);
    if (lateBound) return d.release();
  }

  if (d->Count() == 0) throw EqsScriptError(SVarRequired);
  if (EmitOp == emFree) AddFreeLink(d.get());
  // Finishing may put a designator of the finished kind in its place:
  // whichever it holds goes when finishing fails.
  TqsDesignator* raw = d.release();
  TScopeExit drop([&] { delete raw; });
  FinishDesignator(raw, Prog);
  drop.Dismiss();
  return raw;
}

void TqsILParser::FinishDesignator(TqsDesignator*& D, TqsScript* Prog) {
  D->Finalize();
  TqsDesignator* special = nullptr;
  switch (D->Kind) {
    case dkVariable: special = new TqsVariableDesignator(Prog); break;
    case dkStringArray: special = new TqsStringDesignator(Prog); break;
    case dkArray: special = new TqsArrayDesignator(Prog); break;
    default: break;
  }
  if (special != nullptr) {
    special->Borrow(D);
    delete D;
    D = special;
  }
  for (int i = 0; i < D->Count(); ++i) {
    TqsDesignatorItem* link = D->Items(i);
    TqsCustomVariable* ref = link->Ref;
    if (ref == nullptr || dynamic_cast<TqsDesignator*>(ref) != nullptr) continue;
    FErrorPos = link->SourcePos;
    const int argc = link->Count();
    if (argc < ref->GetNumberOfRequiredParams()) throw EqsScriptError(SNotEnoughParams);
    if (argc > ref->Count()) throw EqsScriptError(STooManyParams);
    for (int j = argc; j < ref->Count(); ++j) {
      auto* e = new TqsExpression(FProgram);
      link->Add(e);
      e->AddConst(ref->Params(j)->DefValue);
      e->Finalize();
    }
    for (int j = 0; j < argc; ++j) {
      auto* arg = link->Items(j);
      FErrorPos = arg->SourcePos;
      CheckTypeCompatibility(ref->Params(j), arg);
    }
  }
}

// ---------------------------------------------------------------- sets and expressions

TqsSetExpression* TqsILParser::DoSet(TqsXMLItem* Item, TqsScript* Prog) {
  std::unique_ptr<TqsSetExpression> s(new TqsSetExpression);
  for (int i = 0; i < Item->Count(); ++i) {
    TqsXMLItem* c = Item->Items(i);
    if (qsSameText(c->Name, "expr"))
      s->Add(DoExpression(c, Prog));
    else if (qsSameText(c->Name, "range"))
      s->Add(nullptr);
  }
  return s.release();
}

void TqsILParser::AddExpressionItems(TqsExpression* E, TqsXMLItem* Item, TqsScript* Prog) {
  TBuildDepth depth(FBuildDepth);
  const int n = Item->Count();
  for (int i = 0; i < n; ++i) {
    TqsXMLItem* c = Item->Items(i);
    ErrorPos(c);
    E->SourcePos = FErrorPos;
    std::string kind = qsLowerCase(c->Name);
    if (kind == "op") {
      std::string op = qsLowerCase(c->GetProp("text"));
      if (op != ")" && i == n - 1) continue;
      E->AddOperator(op);
    } else if (kind == "number" || kind == "string") {
      E->AddConst(ParserStringToVariant(c->GetProp("text")));
    } else if (kind == "dsgn") {
      E->AddDesignator(DoDesignator(c, Prog, emNone));
    } else if (kind == "set") {
      E->AddSet(DoSet(c, Prog));
    } else if (kind == "new") {
      if (c->Count() > 0) E->AddDesignator(DoDesignator(c->Items(0), Prog, emCreate));
    } else if (kind == "expr") {
      AddExpressionItems(E, c, Prog);
    }
  }
}

TqsExpression* TqsILParser::DoExpression(TqsXMLItem* Item, TqsScript* Prog) {
  std::unique_ptr<TqsExpression> e(new TqsExpression(FProgram));
  AddExpressionItems(e.get(), Item, Prog);
  if (FUnitName.empty() && FParser->Size() > 0 && Item->PropExists("pos") && Item->PropExists("pos1")) {
    int32_t p = FParser->GetPlainPosition(qsPosToPoint(Item->GetProp("pos")));
    int32_t q = FParser->GetPlainPosition(qsPosToPoint(Item->GetProp("pos1")));
    if (p >= 1 && q >= p && q - 1 <= FParser->Size())
      e->Source = FParser->Text().substr(static_cast<size_t>(p - 1), static_cast<size_t>(q - p));
  }
  std::string err = e->Finalize();
  if (!err.empty()) {
    FErrorPos = err;
    throw EqsScriptError(SIncompatibleTypes);
  }
  return e.release();
}

// ---------------------------------------------------------------- compiler

namespace {

// The text that the last parse read, for the expression sources of the
// build that follows it on the same document.
struct TLastParse {
  const TqsXMLDocument* Doc = nullptr;
  const TqsScript* Script = nullptr;
  std::string Text;
  std::string Language;
};
TLastParse& LastParse() {
  static thread_local TLastParse last;
  return last;
}

}  // namespace

TqsCompiler qsILCompiler() {
  TqsCompiler c;
  c.Parse = [](TqsScript* Script, const std::string& Text, TqsXMLDocument* IL) {
    LastParse() = TLastParse{};
    Script->ErrorUnit.clear();
    TqsILParser p(Script);
    p.SelectLanguage(Script->SyntaxType);
    if (!p.MakeILScript(Text)) return false;
    // Handed over, not copied: the parser's document goes with it.
    IL->Swap(*p.ILScript());
    LastParse() = TLastParse{IL, Script, Text, p.LangName()};
    return true;
  };
  c.Build = [](TqsScript* Script, TqsXMLDocument* IL) {
    TqsILParser p(Script);
    TLastParse last = LastParse();
    LastParse() = TLastParse{};
    // Only the parse of this very compile: a document at a reused address
    // (a program loaded with SetILCode) has no text behind it.
    if (last.Doc == IL && last.Script == Script && Script->Lines()->Text() == last.Text) {
      p.SelectLanguage(last.Language);
      p.SetSourceText(last.Text);
    }
    // The caller's document is spent by the build: taken, not copied.
    p.ILScript()->Swap(*IL);
    p.ParseILScript();
  };
  return c;
}

namespace {
// The units' initialization, the one place the four languages are
// registered (in this order, which the language list shows), the standard
// library as the first registration module, and this compiler.
const bool kStandardUnits = [] {
  qsRegisterPascalScript();
  qsRegisterCPPScript();
  qsRegisterBasicScript();
  qsRegisterJScript();
  qsRegisterRTTIModule(qsSysFunctionsClass(), true);
  qsSetCompiler(qsILCompiler());
  return true;
}();
}  // namespace

void qsInitScriptEngine() { (void)kStandardUnits; }
