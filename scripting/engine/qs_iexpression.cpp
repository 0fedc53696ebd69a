/*
 * Builds and evaluates the expression trees of a script, together with the variable, call, string
 * and array accesses inside them. An expression receives operands and operators in source order,
 * and AddOperator hangs each operator into the tree by priority. Finalize then drops the
 * placeholder root, checks the shape and infers types from the leaves up; SingleItem and Optimize
 * rely on that finished tree. Designators are chains of links that DoCalc walks from left to
 * right, passing each link's result to the next. Parameters and locals are stored once per
 * routine, not per call, which is why recursion needs saving and restoring.
 */
#include "scripting/engine/qs_iexpression.h"

#include <memory>
#include <vector>

#include "rtl/allocbound.h"
#include "rtl/exceptions.h"
#include "scripting/engine/qs_iilparser.h"
#include "scripting/engine/qs_itools.h"
#include "scripting/engine/qs_stack.h"
#include "scripting/engine/qs_util.h"
#include "scripting/engine/qs_xml.h"

// ---------------------------------------------------------------- designator

TqsDesignator::TqsDesignator(TqsScript* AProgram) : TqsCustomVariable("", qvtInt, ""), FProgram(AProgram) {
  // The search starts at AProgram itself and takes the nearest script flagged as main. If none is
  // flagged, AProgram stands in, so MainProg is null only when AProgram is.
  TqsScript* main = nullptr;
  for (TqsScript* s = AProgram; s != nullptr; s = s->Parent())
    if (s->MainProg) {
      main = s;
      break;
    }
  MainProg = main != nullptr ? main : AProgram;
  // Building a designator also writes to its script: the late-binding setting of the main program
  // is copied down to the script that holds the designator.
  if (AProgram != nullptr && MainProg != nullptr) AProgram->UseClassLateBinding = MainProg->UseClassLateBinding;
}

// The source is still owned here only if the chain was never resolved; CheckLateBinding takes it
// over and clears the pointer.
TqsDesignator::~TqsDesignator() { delete LateBindingXMLSource; }

// Takes the type of the whole chain from its last link, then picks the Kind and the Ref fields
// that the specialised designators read. An empty chain, such as one waiting for late binding, is
// left as it is.
void TqsDesignator::Finalize() {
  if (Count() == 0) return;
  TqsDesignatorItem* last = Items(Count() - 1);
  TqsCustomVariable* ref = last->Ref;
  Typ = ref->Typ;
  TypeName = ref->TypeName;
  // A constructor call yields an object, so its type is the class named by the link before it. A
  // constructor that stands alone in the chain gets an empty type name.
  if (Typ == qvtConstructor) {
    Typ = qvtClass;
    TypeName = Count() >= 2 ? Items(Count() - 2)->Ref->TypeName : std::string();
  }
  IsReadOnly = ref->IsReadOnly;
  Kind = dkOther;
  if (Count() == 1 && dynamic_cast<TqsVariable*>(ref) != nullptr) {
    Kind = dkVariable;
    RefItem = ref;
  } else if (Count() == 2) {
    TqsDesignatorItem* first = Items(0);
    TqsDesignatorItem* second = Items(1);
    // For s[i] the second link carries the index, and Ref1 keeps that index expression for
    // TqsStringDesignator. Without an index the chain stays dkOther.
    if (dynamic_cast<TqsStringVariable*>(first->Ref) != nullptr && second->Count() > 0) {
      Kind = dkStringArray;
      RefItem = first->Ref;
      Ref1 = second->Items(0);
    } else if (dynamic_cast<TqsVariable*>(first->Ref) != nullptr && first->Ref->Typ == qvtArray &&
               first->Ref->RefItem != nullptr && second->Ref == first->Ref->RefItem) {
      // The second link must be the array's own access helper. Ref1 is then that helper and Ref2
      // the link with the index expressions, which is the pairing TqsArrayDesignator::Prepare
      // expects.
      Kind = dkArray;
      RefItem = first->Ref;
      Ref1 = first->Ref->RefItem;
      Ref2 = second;
    }
  }
}

// Takes over a resolved chain by swapping the link lists, so D leaves with the links this
// designator had. Ref1 and Ref2 can point into the swapped links, so they have to move together
// with the list.
void TqsDesignator::Borrow(TqsDesignator* D) {
  FItems.swap(D->FItems);
  Kind = D->Kind;
  Ref1 = D->Ref1;
  Ref2 = D->Ref2;
  Typ = D->Typ;
  TypeName = D->TypeName;
  IsReadOnly = D->IsReadOnly;
  RefItem = D->RefItem;
}

// Resolves a postponed name on first use. GetValue and SetValue both call this before DoCalc,
// which needs a filled chain; once the source is gone the call returns at once.
void TqsDesignator::CheckLateBinding() {
  if (LateBindingXMLSource == nullptr) return;
  // The local owner frees the source on each way out, including the raise below, and clearing the
  // member keeps the destructor from deleting it again.
  std::unique_ptr<TqsXMLItem> source(LateBindingXMLSource);
  LateBindingXMLSource = nullptr;
  TqsILParser builder(FProgram);
  std::unique_ptr<TqsDesignator> d(builder.DoDesignator(source.get(), FProgram, emNone));
  // A chain that is still unresolved has no item to run: the name is unknown.
  if (d->LateBindingXMLSource != nullptr) {
    // The message names the second child of the source if there is one, otherwise the first, and
    // stays empty for a source without children.
    std::string name = source->Count() > 0 ? source->Items(source->Count() > 1 ? 1 : 0)->GetProp("text") : "";
    throw EqsScriptError(SIdUndeclared + "'" + name + "'");
  }
  Borrow(d.get());
}

Variant TqsDesignator::GetValue() {
  CheckLateBinding();
  return DoCalc(Null(), false);
}

void TqsDesignator::SetValue(const Variant& Value) {
  CheckLateBinding();
  DoCalc(Value, true);
}

namespace {

// The values of a recursive procedure's locals and parameters, written back
// when the inner activation returns (also when it raises).
class TRecursionGuard {
public:
  // Saves state only if the routine is already running; otherwise FProc stays null and Restore
  // does nothing. For a recursive Fact(n - 1) * n called with n = 3, the inner call stores 2 in
  // the same n, and the restore brings back 3 before the right factor is read.
  explicit TRecursionGuard(TqsProcVariable* AProc) {
    if (AProc == nullptr || !AProc->Executing) return;
    FProc = AProc;
    TqsScript* p = AProc->Prog;
    FSaved.resize(static_cast<size_t>(p->Count()));
    // FItems and FSaved share the index of the script's item list. Entries that are neither a
    // variable nor a parameter stay null and are skipped on restore.
    FItems.resize(static_cast<size_t>(p->Count()), nullptr);
    for (int i = 0; i < p->Count(); ++i) {
      TObject* o = p->ItemObject(i);
      if (dynamic_cast<TqsVariable*>(o) != nullptr || dynamic_cast<TqsParamItem*>(o) != nullptr) {
        auto* v = static_cast<TqsCustomVariable*>(o);
        FItems[static_cast<size_t>(i)] = v;
        FSaved[static_cast<size_t>(i)] = v->StoredValue();
      }
    }
  }
  ~TRecursionGuard() { Restore(); }
  void Restore() {
    if (FProc == nullptr) return;
    for (size_t i = 0; i < FItems.size(); ++i)
      if (FItems[i] != nullptr) *FItems[i]->GetPValue() = FSaved[i];
    // Makes a second Restore harmless. Without it the destructor would restore again after DoCalc
    // has written var parameters back, and would undo those writes.
    FProc = nullptr;
  }

private:
  TqsProcVariable* FProc = nullptr;
  std::vector<TqsCustomVariable*> FItems;
  std::vector<Variant> FSaved;
};

}  // namespace

// Walks the chain with ref and val holding the previous link and its value. On assignment the
// links before the last are still read, and only the last one is written: for A.B := 5, A is read
// and B receives 5.
Variant TqsDesignator::DoCalc(const Variant& AValue, bool Assign) {
  // Arguments nest designators in designators: F(G(H(...))).
  qsCheckStack();
  TqsCustomVariable* ref = nullptr;
  Variant val = Null();
  const int n = Count();
  for (int i = 0; i < n; ++i) {
    TqsDesignatorItem* link = Items(i);
    TqsCustomVariable* it = link->Ref;
    // The results of the dynamic casts are kept in the link, so repeated runs skip them. KindOf
    // records which Ref they belong to, and a changed Ref refreshes them.
    if (link->KindOf != it || it == nullptr) {
      link->KindOf = it;
      link->AsDesignator = dynamic_cast<TqsDesignator*>(it);
      link->AsHelper = dynamic_cast<TqsCustomHelper*>(it);
      link->AsProc = dynamic_cast<TqsProcVariable*>(it);
    }
    if (auto* nested = link->AsDesignator) {
      ref = nested;
      val = nested->GetValue();
      continue;
    }
    // Must be created before any parameter is set, because setting one overwrites the value that
    // the outer activation still needs.
    TRecursionGuard guard(link->AsProc);
    const int argc = link->Count();
    const int paramc = it->Count();
    if (paramc > 0 && argc > 0) {
      // Every argument first, then the parameters: an argument that calls
      // the same routine does not disturb the others.
      Variant small[8];
      std::vector<Variant> big;
      Variant* tmp = small;
      // Up to eight arguments use the array on the stack; a larger number moves to the vector, and
      // tmp points at whichever is in use.
      if (argc > 8) {
        big.resize(static_cast<size_t>(argc));
        tmp = big.data();
      }
      for (int a = 0; a < argc; ++a) {
        TqsCustomExpression* e = link->Items(a);
        // A macro receives the source text of each argument instead of its value, so the argument
        // is not evaluated here. An argument that is not a TqsExpression is passed as an empty
        // string.
        if (it->IsMacro) {
          auto* ex = dynamic_cast<TqsExpression*>(e);
          tmp[a] = Variant(ex != nullptr ? ex->Source : std::string());
        } else {
          tmp[a] = e->GetValue();
        }
      }
      // Arguments beyond the parameter count have been evaluated but are dropped, and parameters
      // without an argument are not touched here. With three arguments and two parameters, the
      // third only has its side effects.
      const int m = argc < paramc ? argc : paramc;
      for (int a = 0; a < m; ++a) it->Params(a)->SetValue(tmp[a]);
    }
    // A helper learns what it is applied to through these fields, so they must be set before its
    // SetValue or GetValue runs.
    if (auto* helper = link->AsHelper) {
      helper->ParentRef = ref;
      helper->ParentValue = val;
      helper->Prog = FProgram;
    }
    ref = it;
    const bool last = i == n - 1;
    if (Assign && last) {
      it->SetValue(AValue);
    } else {
      // A link in the middle needs its result because the next link builds on it; for the last
      // link the designator's own flag decides.
      it->NeedResult = !last || NeedResult;
      val = it->GetValue();
    }
    // With no parameters there is nothing to write back, and the guard's destructor does the
    // restoring at the end of this pass.
    if (paramc > 0) {
      // Var parameters are read before the outer activation of a recursive
      // routine is restored and written back after it, so that a write into
      // one of the outer activation's own locals is kept.
      const int m = argc < paramc ? argc : paramc;
      std::vector<std::pair<int, Variant>> back;
      for (int a = 0; a < m; ++a) {
        TqsParamItem* p = it->Params(a);
        if (p->IsVarParam) back.emplace_back(a, p->GetValue());
      }
      guard.Restore();
      // The write goes through the argument expression. If that is a read-only TqsExpression such
      // as a + 1, its SetValue ignores the write, so the changed parameter value is dropped.
      for (auto& b : back) link->Items(b.first)->SetValue(b.second);
    }
    // A host routine keeps nothing of a call once it returned: the global
    // unit's routines serve every script, and an argument they kept would
    // keep a script's value alive after the script is gone.
    if (auto* helper = link->AsHelper) {
      helper->ParentValue = Null();
      for (int a = 0; a < paramc; ++a) *it->Params(a)->GetPValue() = Null();
    }
  }
  // After an assignment this is the value of the link before the last, or Null for a chain of one
  // link; SetValue ignores it.
  return val;
}

// ---------------------------------------------------------------- string and array designators

Variant TqsStringDesignator::GetValue() {
  auto* sv = static_cast<TqsStringVariable*>(RefItem);
  const int32_t p = Ref1->GetValue().AsInteger();
  // The view is taken only after the index has been evaluated, since an index expression can call
  // a routine that changes the string and would leave an earlier view dangling.
  const std::string_view text = sv->Str();
  // Positions count from 1: for "abc", 1 gives a and 3 gives c, while 0 and 4 raise. Testing p < 1
  // first also keeps a negative number out of the unsigned comparison.
  if (p < 1 || static_cast<size_t>(p) > text.size()) throw ERangeError("Range check error");
  return Variant(text[static_cast<size_t>(p - 1)]);
}

// Replaces one character and never changes the length: storing "xyz" writes only the x. The range
// is checked before the test for an empty value, so a bad position raises even if there is nothing
// to store.
void TqsStringDesignator::SetValue(const Variant& Value) {
  auto* sv = static_cast<TqsStringVariable*>(RefItem);
  const int32_t p = Ref1->GetValue().AsInteger();
  std::string v = Value.AsString();
  if (p < 1 || static_cast<size_t>(p) > sv->Str().size()) throw ERangeError("Range check error");
  if (v.empty()) return;  // no first character to store
  sv->SetChar(static_cast<size_t>(p - 1), v[0]);
}

// Loads the index values into the helper's parameters, as far as both sides have entries. The
// helper keeps them as state, so this must run directly before each read or write of an element.
void TqsArrayDesignator::Prepare() {
  auto* helper = static_cast<TqsCustomHelper*>(Ref1);
  helper->ParentRef = RefItem;
  const int n = Ref2->Count() < helper->Count() ? Ref2->Count() : helper->Count();
  for (int i = 0; i < n; ++i) helper->Params(i)->SetValue(Ref2->Items(i)->GetValue());
}

Variant TqsArrayDesignator::GetValue() {
  Prepare();
  return Ref1->GetValue();
}

void TqsArrayDesignator::SetValue(const Variant& Value) {
  Prepare();
  Ref1->SetValue(Value);
}

// ---------------------------------------------------------------- set expression

TqsSetExpression::TqsSetExpression() : TqsCustomVariable("", qvtVariant, "") {}

// A null entry between two items marks a range, so the set 1, 3..5 is held as 1, 3, null, 5. For
// the value 4, the first item fails, then the null after 3 is seen and 3 <= 4 <= 5 matches. Both
// ends belong to the range, and a reversed range matches nothing. Items are evaluated on each
// check, up to the first match.
bool TqsSetExpression::Check(const Variant& Value) {
  const int n = Count();
  for (int i = 0; i < n; ++i) {
    if (i < n - 1 && ItemAt(i + 1) == nullptr) {
      if (i + 2 < n && Value >= Items(i)->GetValue() && Value <= Items(i + 2)->GetValue()) return true;
      // Together with the loop's own step this passes the marker and the upper bound, so the bound
      // is not tested again as a single value.
      i += 2;
    } else if (Items(i) != nullptr && Value == Items(i)->GetValue()) {
      return true;
    }
  }
  return false;
}

// Keeps the same layout in a one-dimensional array, with Null in place of the range marker.
// TInNode reads it back by that convention, so the two must change together.
Variant TqsSetExpression::GetValue() {
  const int n = Count();
  Variant r = VarArrayCreate(0, n - 1, varVariant);
  for (int i = 0; i < n; ++i) r.PutElement({i}, ItemAt(i) != nullptr ? Items(i)->GetValue() : Null());
  return r;
}

// ---------------------------------------------------------------- expression nodes

TqsExpressionNode::~TqsExpressionNode() {
  // A chain of thousands of operators is freed without recursion: each
  // node's children are taken before it goes.
  std::vector<TqsExpressionNode*> work;
  for (TqsExpressionNode* n : {FLeft, FRight})
    if (n != nullptr) work.push_back(n);
  FLeft = FRight = nullptr;
  while (!work.empty()) {
    TqsExpressionNode* n = work.back();
    work.pop_back();
    for (TqsExpressionNode* c : {n->FLeft, n->FRight})
      if (c != nullptr) work.push_back(c);
    // The links are cleared first so that n's own destructor finds no children; they are already
    // on the work list and would otherwise be deleted twice.
    n->FLeft = n->FRight = nullptr;
    delete n;
  }
}

// Fills the left slot, then the right, and raises on a third child. When it raises, the node has
// not been attached and still belongs to the caller.
void TqsExpressionNode::AddNode(TqsExpressionNode* Node) {
  if (FLeft == nullptr)
    FLeft = Node;
  else if (FRight == nullptr)
    FRight = Node;
  else
    throw EqsScriptError("Invalid expression");
  if (Node != nullptr) Node->FParent = this;
}

// Only empties the slot. The node is not deleted and keeps its FParent until AddNode gives it a
// new one.
void TqsExpressionNode::RemoveNode(TqsExpressionNode* Node) {
  if (FLeft == Node)
    FLeft = nullptr;
  else if (FRight == Node)
    FRight = nullptr;
}

// The static type follows the variant's tag. Any tag not listed, including an empty or Null value,
// counts as integer.
TqsOperandNode::TqsOperandNode(const Variant& Value) {
  FValue = Value;
  switch (Value.VType()) {
    case varBoolean: Typ = qvtBool; break;
    case varSingle:
    case varDouble:
    case varCurrency: Typ = qvtFloat; break;
    case varString:
    case varOleStr:
    case varUString: Typ = qvtString; break;
    default: Typ = qvtInt; break;
  }
}

// Takes ownership of the designator. FVar normally refers to the designator itself, but for a
// plain variable it points straight at that variable, which the node does not own.
TqsDesignatorNode::TqsDesignatorNode(TqsDesignator* ADesignator) : FDesignator(ADesignator), FVar(ADesignator) {
  Typ = ADesignator->Typ;
  TypeName = ADesignator->TypeName;
  if (dynamic_cast<TqsVariableDesignator*>(ADesignator) != nullptr) FVar = ADesignator->RefItem;
}

TqsDesignatorNode::~TqsDesignatorNode() { delete FDesignator; }

TqsSetNode::TqsSetNode(TqsSetExpression* ASet) : FSetExpression(ASet) { Typ = qvtVariant; }

TqsSetNode::~TqsSetNode() { delete FSetExpression; }

Variant TqsSetNode::GetValue() { return FSetExpression->GetValue(); }

namespace {

// Every operator node reads its left operand first, through one of these
// two: the place to check the stack before the tree goes a level deeper.
inline Variant LeftValue(TqsExpressionNode* N) {
  qsCheckStack();
  return N->FLeft->GetValue();
}

// The empty-as-zero rule of the arithmetic operators' left operand.
inline Variant LeftNumber(TqsExpressionNode* N) {
  // An empty left operand counts as 0, so an unassigned x in x + 5 gives 5. The right operand gets
  // no such treatment.
  qsCheckStack();
  Variant l = N->FLeft->GetValue();
  if (l.IsEmpty()) return Variant(0);
  return l;
}

// A lower Prio binds tighter: 1 for unary operators, 2 for the multiplying group, 3 for the adding
// group, 4 for comparisons. The bodies keep the left value in a local before they read the right
// operand, because C++ leaves the order of call arguments open and script operands can have side
// effects.
#define QS_BINARY_NODE(Cls, Op, Prio, Expr)        \
  class Cls : public TqsOperatorNode {             \
  public:                                          \
    Cls() : TqsOperatorNode(Op) {}                 \
    int Priority() const override { return Prio; } \
    Variant GetValue() override { Expr }           \
  };

// The placeholder root of a tree under construction. Its priority of 7 is above that of all other
// operators, so the climb in AddOperator stops here.
class TNoneNode : public TqsOperatorNode {
public:
  TNoneNode() : TqsOperatorNode(TqsOperatorType::opNone) {}
  int Priority() const override { return 7; }
  Variant GetValue() override { return FLeft->GetValue(); }
};

QS_BINARY_NODE(TGreatNode, TqsOperatorType::opGreat, 4, {
  Variant l = LeftValue(this);
  return Variant(VarCompare(l, FRight->GetValue(), opCmpGt));
})
QS_BINARY_NODE(TLessNode, TqsOperatorType::opLess, 4, {
  Variant l = LeftValue(this);
  return Variant(VarCompare(l, FRight->GetValue(), opCmpLt));
})
QS_BINARY_NODE(TLessEqNode, TqsOperatorType::opLessEq, 4, {
  Variant l = LeftValue(this);
  return Variant(VarCompare(l, FRight->GetValue(), opCmpLe));
})
QS_BINARY_NODE(TGreatEqNode, TqsOperatorType::opGreatEq, 4, {
  Variant l = LeftValue(this);
  return Variant(VarCompare(l, FRight->GetValue(), opCmpGe));
})
QS_BINARY_NODE(TNonEqNode, TqsOperatorType::opNonEq, 4, {
  Variant l = LeftValue(this);
  return Variant(!VarCompare(l, FRight->GetValue(), opCmpEq));
})
QS_BINARY_NODE(TEqNode, TqsOperatorType::opEq, 4, {
  Variant l = LeftValue(this);
  return Variant(VarCompare(l, FRight->GetValue(), opCmpEq));
})
QS_BINARY_NODE(TPlusNode, TqsOperatorType::opPlus, 3, {
  Variant l = LeftNumber(this);
  return VarOp(l, FRight->GetValue(), opAdd);
})
QS_BINARY_NODE(TMinusNode, TqsOperatorType::opMinus, 3, {
  Variant l = LeftNumber(this);
  return VarOp(l, FRight->GetValue(), opSubtract);
})
QS_BINARY_NODE(TXorNode, TqsOperatorType::opXor, 3, {
  Variant l = LeftValue(this);
  return VarOp(l, FRight->GetValue(), opXor);
})
QS_BINARY_NODE(TMulNode, TqsOperatorType::opMul, 2, {
  Variant l = LeftNumber(this);
  return VarOp(l, FRight->GetValue(), opMultiply);
})
QS_BINARY_NODE(TDivFloatNode, TqsOperatorType::opDivFloat, 2, {
  Variant l = LeftNumber(this);
  return VarOp(l, FRight->GetValue(), opDivide);
})
QS_BINARY_NODE(TDivIntNode, TqsOperatorType::opDivInt, 2, {
  Variant l = LeftNumber(this);
  return VarOp(l, FRight->GetValue(), opIntDivide);
})
QS_BINARY_NODE(TModNode, TqsOperatorType::opMod, 2, {
  Variant l = LeftNumber(this);
  return VarOp(l, FRight->GetValue(), opModulus);
})
QS_BINARY_NODE(TShlNode, TqsOperatorType::opShl, 2, {
  Variant l = LeftValue(this);
  return VarOp(l, FRight->GetValue(), opShiftLeft);
})
QS_BINARY_NODE(TShrNode, TqsOperatorType::opShr, 2, {
  Variant l = LeftValue(this);
  return VarOp(l, FRight->GetValue(), opShiftRight);
})
QS_BINARY_NODE(TNotNode, TqsOperatorType::opNot, 1, { return VarNot(LeftValue(this)); })
QS_BINARY_NODE(TUnMinusNode, TqsOperatorType::opUnMinus, 1, { return VarNeg(LeftValue(this)); })
QS_BINARY_NODE(TLeftBracketNode, TqsOperatorType::opLeftBracket, 6, { return LeftValue(this); })
QS_BINARY_NODE(TRightBracketNode, TqsOperatorType::opRightBracket, 5, { return Null(); })
#undef QS_BINARY_NODE

class TStrCatNode : public TqsOperatorNode {
public:
  // Reports itself as opPlus, so type checks and Optimize treat it like an ordinary plus; only the
  // evaluation differs.
  TStrCatNode() : TqsOperatorNode(TqsOperatorType::opPlus) { FStrCat = true; }
  int Priority() const override { return 3; }
  Variant GetValue() override {
    Variant l = LeftNumber(this);
    Variant r = FRight->GetValue();
    // The left operand decides: if it is not a string, this is a normal addition, including the
    // case where an empty left operand has become 0.
    if (!VarIsStr(l)) return VarOp(l, r, opAdd);
    // Joined in one buffer, and refused before it is built when it would
    // pass the run's memory bound.
    if (l.VType() == varString && r.VType() == varString) return VarOp(l, r, opAdd);
    std::string a = l.AsString(), b = VarToStr(r);
    TVarAllocLimit::Check(static_cast<int64_t>(a.size() + b.size()));
    a += b;
    return Variant(a);
  }
};

// Skips the right operand when the left is already true, but only if TypeNode found both sides to
// be boolean. Otherwise both are evaluated, because the operator also combines integer bits: 5 or
// 2 gives 7.
class TOrNode : public TqsOperatorNode {
public:
  TOrNode() : TqsOperatorNode(TqsOperatorType::opOr) {}
  int Priority() const override { return 3; }
  Variant GetValue() override {
    Variant l = LeftValue(this);
    if (FOptimizeBool) {
      if (l.AsBoolean()) return l;
      return FRight->GetValue();
    }
    return VarOp(l, FRight->GetValue(), opOr);
  }
};

// The counterpart of TOrNode: a false left operand ends the evaluation if both sides are typed
// boolean. Otherwise both sides are combined, so 6 and 3 gives 2.
class TAndNode : public TqsOperatorNode {
public:
  TAndNode() : TqsOperatorNode(TqsOperatorType::opAnd) {}
  int Priority() const override { return 2; }
  Variant GetValue() override {
    Variant l = LeftValue(this);
    if (FOptimizeBool) {
      if (!l.AsBoolean()) return l;
      return FRight->GetValue();
    }
    return VarOp(l, FRight->GetValue(), opAnd);
  }
};

class TInNode : public TqsOperatorNode {
public:
  TInNode() : TqsOperatorNode(TqsOperatorType::opIn) {}
  int Priority() const override { return 4; }
  Variant GetValue() override {
    // A set written in the expression is checked item by item without building an array; other
    // right operands must evaluate to a one-dimensional array.
    if (auto* s = dynamic_cast<TqsSetNode*>(FRight)) return Variant(s->FSetExpression->Check(LeftValue(this)));
    // The right operand goes first here.
    qsCheckStack();
    Variant r = FRight->GetValue();
    Variant l = LeftValue(this);
    if (!VarIsArray(r) || VarArrayDimCount(r) != 1) throw EVariantInvalidOpError("Invalid variant operation");
    const int lo = VarArrayLowBound(r, 1), hi = VarArrayHighBound(r, 1);
    for (int i = lo; i <= hi; ++i) {
      Variant e = r.GetElement({i});
      if (l == e) return Variant(true);
      // An element followed by Null opens a range, as TqsSetExpression::GetValue writes it. In 1,
      // 3, Null, 5 the value 4 matches at the element 3. Any array with a Null between two
      // elements is read this way, wherever it came from.
      if (i + 2 <= hi && VarIsNull(r.GetElement({i + 1}))) {
        if (l >= e && l <= r.GetElement({i + 2})) return Variant(true);
        i += 2;
      }
    }
    return Variant(false);
  }
};

class TIsNode : public TqsOperatorNode {
public:
  TIsNode() : TqsOperatorNode(TqsOperatorType::opIs) {}
  int Priority() const override { return 4; }
  Variant GetValue() override {
    // A null object is an instance of nothing, so the answer is false and not an error. The right
    // operand is never evaluated; only the first link of its designator is inspected, and anything
    // but a class variable there also gives false.
    TObject* obj = qsVariantToObject(LeftValue(this));
    if (obj == nullptr) return Variant(false);
    auto* dn = dynamic_cast<TqsDesignatorNode*>(FRight);
    if (dn == nullptr || dn->FDesignator->Count() == 0) return Variant(false);
    auto* cv = dynamic_cast<TqsClassVariable*>(dn->FDesignator->Items(0)->Ref);
    if (cv == nullptr) return Variant(false);
    return Variant(cv->ClassRef->IsInstance(obj));
  }
};

// Matches without regard to case and returns null for an unknown word, which AddOperator turns
// into an error. The caller owns the new node.
TqsOperatorNode* CreateOperator(const std::string& Op) {
  std::string o = qsUpperCase(Op);
  if (o == " ") return new TNoneNode;
  if (o == ">") return new TGreatNode;
  if (o == "<") return new TLessNode;
  if (o == "<=") return new TLessEqNode;
  if (o == ">=") return new TGreatEqNode;
  if (o == "<>") return new TNonEqNode;
  if (o == "=") return new TEqNode;
  if (o == "+") return new TPlusNode;
  if (o == "STRCAT") return new TStrCatNode;
  if (o == "-") return new TMinusNode;
  if (o == "OR") return new TOrNode;
  if (o == "XOR") return new TXorNode;
  if (o == "*") return new TMulNode;
  if (o == "/") return new TDivFloatNode;
  if (o == "DIV") return new TDivIntNode;
  if (o == "MOD") return new TModNode;
  if (o == "AND") return new TAndNode;
  if (o == "SHL") return new TShlNode;
  if (o == "SHR") return new TShrNode;
  if (o == "(") return new TLeftBracketNode;
  if (o == ")") return new TRightBracketNode;
  if (o == "NOT") return new TNotNode;
  if (o == "UNMINUS") return new TUnMinusNode;
  if (o == "IN") return new TInNode;
  if (o == "IS") return new TIsNode;
  return nullptr;
}

bool IsComparison(TqsOperatorType Op) {
  return Op == TqsOperatorType::opGreat || Op == TqsOperatorType::opLess || Op == TqsOperatorType::opLessEq ||
         Op == TqsOperatorType::opGreatEq || Op == TqsOperatorType::opNonEq || Op == TqsOperatorType::opEq;
}

// Judges by the left operand's type alone; whether the right one fits is left to TypesCompatible.
// Strings accept + but not -, classes and arrays only equality tests, and types not listed accept
// everything.
bool OperatorAllowed(TqsVarType T1, TqsOperatorType Op) {
  switch (T1) {
    case qvtBool:
      return Op == TqsOperatorType::opNonEq || Op == TqsOperatorType::opEq || Op == TqsOperatorType::opOr ||
             Op == TqsOperatorType::opXor || Op == TqsOperatorType::opAnd || Op == TqsOperatorType::opNot;
    case qvtChar:
    case qvtString: return IsComparison(Op) || Op == TqsOperatorType::opPlus || Op == TqsOperatorType::opIn;
    case qvtClass:
    case qvtArray: return Op == TqsOperatorType::opEq || Op == TqsOperatorType::opNonEq;
    default: return true;
  }
}

// The type of one operator node from its operands' types.
void TypeNode(TqsExpressionNode* N, TqsScript* Script, std::string& ErrorPos) {
  auto* op = static_cast<TqsOperatorNode*>(N);
  // A missing operand, as on the right of a unary operator, counts as variant.
  TqsTypeRec t1{qvtVariant, ""}, t2{qvtVariant, ""};
  if (N->FLeft != nullptr) t1 = {N->FLeft->Typ, N->FLeft->TypeName};
  if (N->FRight != nullptr) t2 = {N->FRight->Typ, N->FRight->TypeName};
  if (t1.Typ == qvtBool && t2.Typ == qvtBool) op->FOptimizeBool = true;
  bool error = false;
  // A class tested against a class with is skips both checks, since OperatorAllowed accepts only
  // equality tests for classes.
  if (!(op->FOp == TqsOperatorType::opIs && t1.Typ == qvtClass && t2.Typ == qvtClass))
    error = !TypesCompatible(t1, t2, Script) || !OperatorAllowed(t1.Typ, op->FOp);
  if (error) {
    if (ErrorPos.empty()) ErrorPos = N->SourcePos.empty() ? std::string("0:0") : N->SourcePos;
    // After an error the node still takes its left operand's type, so the nodes above can be typed
    // and the walk goes on.
    N->Typ = t1.Typ;
    N->TypeName = t1.TypeName;
    return;
  }
  // The left type is the default. Mixing integer and float gives float, and so does / on two
  // integers, so 7 / 2 is a float. Comparisons, in and is override this with boolean, which is why
  // they come last.
  TqsVarType t = t1.Typ;
  if ((t1.Typ == qvtInt && t2.Typ == qvtFloat) || (t1.Typ == qvtFloat && t2.Typ == qvtInt)) t = qvtFloat;
  if (t1.Typ == qvtInt && t2.Typ == qvtInt && op->FOp == TqsOperatorType::opDivFloat) t = qvtFloat;
  if (IsComparison(op->FOp) || op->FOp == TqsOperatorType::opIn || op->FOp == TqsOperatorType::opIs) t = qvtBool;
  N->Typ = t;
  N->TypeName = t == t1.Typ ? t1.TypeName : std::string();
}

// Bottom-up typing; the first error of the left-to-right walk is kept. The
// operator nodes in post order (left, right, node), without recursion: a
// chain of thousands of operators is a tree as deep.
void InferType(TqsExpressionNode* Root, TqsScript* Script, std::string& ErrorPos) {
  // The list is filled as node, right, left and then read backwards, which gives left, right,
  // node. Operands are skipped because their constructors have already typed them.
  std::vector<TqsExpressionNode*> order;
  std::vector<TqsExpressionNode*> work{Root};
  while (!work.empty()) {
    TqsExpressionNode* n = work.back();
    work.pop_back();
    if (dynamic_cast<TqsOperatorNode*>(n) == nullptr) continue;
    order.push_back(n);
    if (n->FLeft != nullptr) work.push_back(n->FLeft);
    if (n->FRight != nullptr) work.push_back(n->FRight);
  }
  for (auto it = order.rbegin(); it != order.rend(); ++it) TypeNode(*it, Script, ErrorPos);
}

}  // namespace

// ---------------------------------------------------------------- expression

TqsExpression::TqsExpression(TqsScript* Script) : TqsCustomExpression("", qvtInt, ""), FScript(Script) {
  FNode = new TNoneNode;
  FCurNode = FNode;
}

TqsExpression::~TqsExpression() { delete FNode; }

// Counts operands, operators and brackets alike, before each is added: a + (b * 2) uses seven
// items.
void TqsExpression::CheckSize() {
  if (++FItemCount > kqsMaxExpressionItems) throw EqsScriptError("Expression too complex");
}

void TqsExpression::AddOperand(TqsExpressionNode* Node) {
  // Keeps the node owned until AddNode has accepted it, so a raise for a full parent does not leak
  // it.
  std::unique_ptr<TqsExpressionNode> owned(Node);
  FCurNode->AddNode(Node);
  FCurNode = owned.release();
}

void TqsExpression::AddConst(const Variant& Value) {
  CheckSize();
  auto* n = new TqsOperandNode(Value);
  n->SourcePos = SourcePos;
  AddOperand(n);
}

void TqsExpression::AddDesignator(TqsDesignator* Designator) {
  // Takes ownership before CheckSize can raise, so the caller must not delete the designator
  // whatever happens. AddSet does the same for its set.
  std::unique_ptr<TqsDesignator> owned(Designator);
  CheckSize();
  auto* n = new TqsDesignatorNode(owned.release());
  n->SourcePos = SourcePos;
  AddOperand(n);
}

void TqsExpression::AddSet(TqsSetExpression* SetExpression) {
  std::unique_ptr<TqsSetExpression> owned(SetExpression);
  CheckSize();
  auto* n = new TqsSetNode(owned.release());
  n->SourcePos = SourcePos;
  AddOperand(n);
}

// Inserts an operator above the operands it binds. In a + b * c, the * stops below + because 3 > 2
// and takes b as its left child, giving a + (b * c). In a - b - c the second minus climbs past the
// first, giving (a - b) - c.
void TqsExpression::AddOperator(const std::string& Op) {
  CheckSize();
  std::unique_ptr<TqsOperatorNode> node(CreateOperator(Op));
  if (!node) throw EqsScriptError("Invalid expression");
  node->SourcePos = SourcePos;
  // Prefix operators and "(" are added like operands and wait for their child. The comparison is
  // exact, so these words must arrive in lower case.
  if (Op == "(" || Op == "not" || Op == "unminus") {
    AddOperand(node.release());
    return;
  }
  if (node->FOp == TqsOperatorType::opRightBracket) {
    TqsExpressionNode* n = FCurNode;
    while (n != nullptr && n->Priority() <= 5) n = n->FParent;
    // Only a "(" node that already holds its operand closes the bracket.
    if (n == nullptr || n->Priority() != 6 || n->FLeft == nullptr) throw EqsScriptError("Invalid expression");
    // The bracket node is replaced by its content, so a finished tree holds no brackets. The
    // content becomes the current node, and in (a + b) * c the * therefore takes the whole sum as
    // its left operand.
    TqsExpressionNode* child = n->FLeft;
    TqsExpressionNode* parent = n->FParent;
    if (parent->FLeft == n)
      parent->FLeft = child;
    else
      parent->FRight = child;
    child->FParent = parent;
    // Detached first, or deleting the bracket would free its content as well.
    n->FLeft = nullptr;
    delete n;
    FCurNode = child;
    return;
  }
  if (FCurNode == FNode) {
    // An operator before any operand: no grammar produces it.
    throw EqsScriptError("Invalid expression");
  }
  TqsExpressionNode* p = FCurNode;
  TqsExpressionNode* c = nullptr;
  if (p->Priority() == 6) throw EqsScriptError("Invalid expression");
  // An operand-taking node (unary operator, "(") without its operand yet.
  if (p->Priority() != 0 && p->FLeft == nullptr) throw EqsScriptError("Invalid expression");
  // The current node always goes below the new operator, whatever its own priority. After a
  // closing bracket it can be an operator itself, and comparing its priority would break the
  // grouping.
  c = p;
  p = p->FParent;
  const int prio = node->Priority();
  // The <= makes equal priorities group to the left. For the binary operators, whose priorities
  // are 2 to 4, the climb ends at an open bracket (6) or the placeholder root (7) at the latest.
  while (p->Priority() <= prio) {
    c = p;
    p = p->FParent;
  }
  // Emptying the slot first lets AddNode put the operator in exactly the place c had, on the left
  // or the right.
  p->RemoveNode(c);
  TqsOperatorNode* raw = node.release();
  p->AddNode(raw);
  raw->AddNode(c);
  FCurNode = raw;
}

// Returns an empty string on success, otherwise the source position of the first problem found, or
// 0:0 if none is known. Shape errors return early with the placeholder still in place; type errors
// are reported after the tree is complete.
std::string TqsExpression::Finalize() {
  TqsExpressionNode* root = FNode->FLeft;
  if (root == nullptr) return SourcePos.empty() ? std::string("0:0") : SourcePos;
  // A missing right operand or an unclosed bracket comes from no grammar.
  std::vector<TqsExpressionNode*> work{root};
  while (!work.empty()) {
    TqsExpressionNode* n = work.back();
    work.pop_back();
    auto* op = dynamic_cast<TqsOperatorNode*>(n);
    if (op != nullptr) {
      const bool unary = op->FOp == TqsOperatorType::opNot || op->FOp == TqsOperatorType::opUnMinus;
      if (op->FOp == TqsOperatorType::opLeftBracket || op->FLeft == nullptr || (!unary && op->FRight == nullptr))
        return op->SourcePos.empty() ? std::string("0:0") : op->SourcePos;
    }
    if (n->FLeft != nullptr) work.push_back(n->FLeft);
    if (n->FRight != nullptr) work.push_back(n->FRight);
  }
  // The real root is cut loose before the placeholder is deleted, because the placeholder's
  // destructor would free the whole tree with it.
  FNode->FLeft = nullptr;
  root->FParent = nullptr;
  delete FNode;
  FNode = root;
  FCurNode = root;
  std::string error;
  InferType(FNode, FScript, error);
  Typ = FNode->Typ;
  TypeName = FNode->TypeName;
  // Only an expression that consists of a single writable designator can be assigned to; anything
  // computed is read-only.
  IsReadOnly = true;
  if (auto* dn = dynamic_cast<TqsDesignatorNode*>(FNode)) IsReadOnly = dn->FDesignator->IsReadOnly;
  return error;
}

void TqsExpression::SetValue(const Variant& Value) {
  if (IsReadOnly) return;
  if (auto* dn = dynamic_cast<TqsDesignatorNode*>(FNode)) dn->FDesignator->SetValue(Value);
}

// Lets a caller use the one item of a simple expression directly: the variable, the designator or
// the constant's node. Operators and sets give null. The result is borrowed and lives no longer
// than its owner.
TqsCustomVariable* TqsExpression::SingleItem() const {
  if (auto* dn = dynamic_cast<TqsDesignatorNode*>(FNode)) {
    if (dynamic_cast<TqsVariableDesignator*>(dn->FDesignator) != nullptr) return dn->FDesignator->RefItem;
    return dn->FDesignator;
  }
  if (dynamic_cast<TqsOperatorNode*>(FNode) == nullptr && dynamic_cast<TqsSetNode*>(FNode) == nullptr) return FNode;
  return nullptr;
}

// Recognises an assignment that updates its own target. For x = x + 5 it returns "+" and shrinks
// this expression to 5; a single space means nothing was changed. Only the root operator is
// examined, so x + 1 + 2, which groups as (x + 1) + 2, is left alone.
std::string TqsExpression::Optimize(TqsDesignator* Designator) {
  auto* vd = dynamic_cast<TqsVariableDesignator*>(Designator);
  auto* op = dynamic_cast<TqsOperatorNode*>(FNode);
  if (vd == nullptr || op == nullptr) return " ";
  if (op->FOp != TqsOperatorType::opPlus && op->FOp != TqsOperatorType::opMinus && op->FOp != TqsOperatorType::opMul &&
      op->FOp != TqsOperatorType::opDivFloat)
    return " ";
  auto sameVar = [&](TqsExpressionNode* n) {
    auto* dn = dynamic_cast<TqsDesignatorNode*>(n);
    return dn != nullptr && dynamic_cast<TqsVariableDesignator*>(dn->FDesignator) != nullptr &&
           dn->FDesignator->RefItem == vd->RefItem;
  };
  auto answer = [&]() -> std::string {
    switch (op->FOp) {
      case TqsOperatorType::opPlus: return "+";
      case TqsOperatorType::opMinus: return "-";
      case TqsOperatorType::opMul: return "*";
      default: return "/";
    }
  };
  if (sameVar(op->FLeft)) {
    std::string a = answer();
    TqsExpressionNode* right = op->FRight;
    // The remaining operand is detached so that deleting the operator frees only the matched
    // variable's node.
    op->FRight = nullptr;
    right->FParent = nullptr;
    delete op;
    FNode = right;
    FCurNode = right;
    return a;
  }
  // With the target on the right, only + and * may be turned round: x = 5 + x works, x = 5 - x
  // does not. Strings are excluded because joining depends on order, and variants because they may
  // hold a string.
  TqsVarType vt = vd->RefItem->Typ;
  if (sameVar(op->FRight) && (op->FOp == TqsOperatorType::opPlus || op->FOp == TqsOperatorType::opMul) &&
      vt != qvtString && vt != qvtVariant) {
    std::string a = answer();
    TqsExpressionNode* left = op->FLeft;
    op->FLeft = nullptr;
    left->FParent = nullptr;
    delete op;
    FNode = left;
    FCurNode = left;
    return a;
  }
  return " ";
}
