// Designators, set constructors and expression trees of compiled scripts.
//
// A designator is the executable form of a name chain (Form.Grid.Cells[1, 2],
// Copy(S, 1, 3)); its links are resolved to script items when the script is
// built. Plain variables, characters of string variables and elements of
// array variables get specialised designators that skip the general walk.
//
// An expression is a tree of operand and operator nodes, built by operator
// priority from the flat sequence of operands and operator tokens that the
// intermediate program holds; Finalize infers the types and reports the first
// type error's position.
#pragma once

#include <cstdint>
#include <string>

#include "scripting/engine/qs_script.h"

class TqsXMLItem;
class TqsCustomHelper;
class TqsDesignator;
class TqsProcVariable;
class TqsSetExpression;

// ---------------------------------------------------------------- designators

enum TqsDesignatorKind : uint8_t { dkOther, dkVariable, dkStringArray, dkArray };

// One link of a chain: the item it names and its argument expressions
// (owned children, one per parameter of Ref).
class TqsDesignatorItem : public TqsItemList {
public:
  TqsCustomExpression* Items(int Index) const { return static_cast<TqsCustomExpression*>(ItemAt(Index)); }
  bool Flag = false;
  TqsCustomVariable* Ref = nullptr;
  std::string SourcePos;
  // What Ref is, worked out once per Ref: a designator run costs three type
  // tests per link otherwise, on every call of a procedure.
  TqsCustomVariable* KindOf = nullptr;
  TqsDesignator* AsDesignator = nullptr;
  TqsCustomHelper* AsHelper = nullptr;
  TqsProcVariable* AsProc = nullptr;
};

class TqsDesignator : public TqsCustomVariable {
public:
  explicit TqsDesignator(TqsScript* AProgram);
  ~TqsDesignator() override;

  TqsDesignatorItem* Items(int Index) const { return static_cast<TqsDesignatorItem*>(ItemAt(Index)); }
  // Result type, read-only flag and shape from the links.
  void Finalize();
  // Takes over D's links and shape (D gets this designator's old links).
  void Borrow(TqsDesignator* D);
  Variant GetValue() override;
  void SetValue(const Variant& Value) override;
  TqsScript* Program() const { return FProgram; }
  void InsertLink(int Index, TqsDesignatorItem* Link) { FItems.insert(FItems.begin() + Index, Link); }

  TqsDesignatorKind Kind = dkOther;
  TqsScript* MainProg = nullptr;
  TqsCustomVariable* Ref1 = nullptr;
  TqsDesignatorItem* Ref2 = nullptr;
  // The intermediate-program element of a chain resolved at its first use.
  TqsXMLItem* LateBindingXMLSource = nullptr;

protected:
  void CheckLateBinding();
  Variant DoCalc(const Variant& AValue, bool Assign);
  TqsScript* FProgram;
};

class TqsVariableDesignator : public TqsDesignator {
public:
  using TqsDesignator::TqsDesignator;
  Variant GetValue() override { return RefItem->GetValue(); }
  void SetValue(const Variant& Value) override { RefItem->SetValue(Value); }
};

class TqsStringDesignator : public TqsDesignator {
public:
  using TqsDesignator::TqsDesignator;
  Variant GetValue() override;
  void SetValue(const Variant& Value) override;
};

class TqsArrayDesignator : public TqsDesignator {
public:
  using TqsDesignator::TqsDesignator;
  Variant GetValue() override;
  void SetValue(const Variant& Value) override;

private:
  void Prepare();
};

// A set constructor such as [1, 3..5]: expressions, with a nil entry
// between the two bounds of a range.
class TqsSetExpression : public TqsCustomVariable {
public:
  TqsSetExpression();
  TqsCustomExpression* Items(int Index) const { return static_cast<TqsCustomExpression*>(ItemAt(Index)); }
  bool Check(const Variant& Value);
  Variant GetValue() override;
};

// ---------------------------------------------------------------- expression trees

// Scoped: the variant operators of the run-time library already use some
// of these names.
enum class TqsOperatorType : uint8_t {
  opNone,
  opGreat,
  opLess,
  opLessEq,
  opGreatEq,
  opNonEq,
  opEq,
  opPlus,
  opMinus,
  opOr,
  opXor,
  opMul,
  opDivFloat,
  opDivInt,
  opMod,
  opAnd,
  opShl,
  opShr,
  opLeftBracket,
  opRightBracket,
  opNot,
  opUnMinus,
  opIn,
  opIs
};

class TqsExpressionNode : public TqsCustomVariable {
public:
  TqsExpressionNode() : TqsCustomVariable("", qvtInt, "") {}
  ~TqsExpressionNode() override;
  virtual int Priority() const = 0;
  void AddNode(TqsExpressionNode* Node);
  void RemoveNode(TqsExpressionNode* Node);

  TqsExpressionNode* FLeft = nullptr;
  TqsExpressionNode* FRight = nullptr;
  TqsExpressionNode* FParent = nullptr;
};

// A constant.
class TqsOperandNode : public TqsExpressionNode {
public:
  TqsOperandNode() = default;
  explicit TqsOperandNode(const Variant& Value);
  int Priority() const override { return 0; }
};

class TqsDesignatorNode : public TqsOperandNode {
public:
  explicit TqsDesignatorNode(TqsDesignator* ADesignator);
  ~TqsDesignatorNode() override;
  Variant GetValue() override { return FVar->GetValue(); }
  TqsDesignator* FDesignator;
  TqsCustomVariable* FVar;
};

class TqsSetNode : public TqsOperandNode {
public:
  explicit TqsSetNode(TqsSetExpression* ASet);
  ~TqsSetNode() override;
  Variant GetValue() override;
  TqsSetExpression* FSetExpression;
};

class TqsOperatorNode : public TqsExpressionNode {
public:
  explicit TqsOperatorNode(TqsOperatorType AOp) : FOp(AOp) {}
  TqsOperatorType FOp;
  bool FOptimizeBool = false;
  bool FStrCat = false;
};

class TqsExpression : public TqsCustomExpression {
public:
  explicit TqsExpression(TqsScript* Script);
  ~TqsExpression() override;

  void AddConst(const Variant& Value);
  void AddDesignator(TqsDesignator* Designator);
  void AddSet(TqsSetExpression* SetExpression);
  void AddOperand(TqsExpressionNode* Node);
  // Raises EqsScriptError for a token that names no operator or a sequence
  // that no grammar produces (unbalanced brackets).
  void AddOperator(const std::string& Op);
  // The position of the first type error, or "".
  std::string Finalize();
  // " " for no change, else the operator of an in-place assignment.
  std::string Optimize(TqsDesignator* Designator);
  TqsCustomVariable* SingleItem() const;
  Variant GetValue() override { return FNode->GetValue(); }
  void SetValue(const Variant& Value) override;
  TqsExpressionNode* Root() const { return FNode; }

  std::string Source;

private:
  void CheckSize();
  TqsExpressionNode* FCurNode;
  TqsExpressionNode* FNode;
  TqsScript* FScript;
  int FItemCount = 0;
};

// Limits that keep hostile scripts from exhausting the C++ stack.
constexpr int kqsMaxExpressionItems = 4096;
