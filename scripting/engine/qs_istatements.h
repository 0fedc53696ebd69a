// The statement kinds of compiled scripts. Control flow (break, continue,
// exit, terminate) runs on flags of the program that every statement list
// and loop reads, not on unwinding; each statement calls its program's
// run-line hook before it acts. Each statement owns the expressions,
// designators and nested statements it holds.
#pragma once

#include <memory>
#include <string>

#include "scripting/engine/qs_iexpression.h"
#include "scripting/engine/qs_script.h"

// Runs a plain assignment and is the base of the four compound forms below, which inherit its
// fields and Optimize and replace Execute alone.
class TqsAssignmentStmt : public TqsStatement {
public:
  using TqsStatement::TqsStatement;
  void Execute() override;
  // Sets the shortcuts Var and Expr.
  void Optimize();

  std::unique_ptr<TqsDesignator> Designator;
  std::unique_ptr<TqsCustomExpression> Expression;
  // Both shortcuts stay null until Optimize sets them, so a reader has to allow for null. They are
  // raw pointers that own nothing: what they point to has to live as long as the statement may
  // run.
  TqsCustomVariable* Var = nullptr;
  TqsCustomVariable* Expr = nullptr;
};

class TqsAssignPlusStmt : public TqsAssignmentStmt {
public:
  using TqsAssignmentStmt::TqsAssignmentStmt;
  void Execute() override;
};
class TqsAssignMinusStmt : public TqsAssignmentStmt {
public:
  using TqsAssignmentStmt::TqsAssignmentStmt;
  void Execute() override;
};
class TqsAssignMulStmt : public TqsAssignmentStmt {
public:
  using TqsAssignmentStmt::TqsAssignmentStmt;
  void Execute() override;
};
class TqsAssignDivStmt : public TqsAssignmentStmt {
public:
  using TqsAssignmentStmt::TqsAssignmentStmt;
  void Execute() override;
};

class TqsCallStmt : public TqsStatement {
public:
  using TqsStatement::TqsStatement;
  void Execute() override;
  std::unique_ptr<TqsDesignator> Designator;
  std::string Modificator;
};

class TqsIfStmt : public TqsStatement {
public:
  TqsIfStmt(TqsScript* AProgram, const std::string& AUnitName, const std::string& ASourcePos);
  void Execute() override;
  std::unique_ptr<TqsCustomExpression> Condition;
  // The branch taken when Condition holds has no member here, so it has to come from the base
  // class.
  std::unique_ptr<TqsStatement> ElseStmt;
};

// Unlike the other statements here it declares no Execute, so running one runs the inherited
// version. SetExpression holds the values it stands for.
class TqsCaseSelector : public TqsStatement {
public:
  using TqsStatement::TqsStatement;
  std::unique_ptr<TqsSetExpression> SetExpression;
};

class TqsCaseStmt : public TqsStatement {
public:
  TqsCaseStmt(TqsScript* AProgram, const std::string& AUnitName, const std::string& ASourcePos);
  void Execute() override;
  std::unique_ptr<TqsCustomExpression> Condition;
  std::unique_ptr<TqsStatement> ElseStmt;
};

class TqsRepeatStmt : public TqsStatement {
public:
  using TqsStatement::TqsStatement;
  void Execute() override;
  std::unique_ptr<TqsCustomExpression> Condition;
  // Has to be settled before Execute runs; one class then serves both senses of the loop
  // condition.
  bool InverseCondition = false;
};

class TqsWhileStmt : public TqsStatement {
public:
  using TqsStatement::TqsStatement;
  void Execute() override;
  std::unique_ptr<TqsCustomExpression> Condition;
};

class TqsForStmt : public TqsStatement {
public:
  using TqsStatement::TqsStatement;
  void Execute() override;
  std::unique_ptr<TqsCustomExpression> BeginValue;
  // A direction is enough here because this loop has no step expression; compare TqsVbForStmt,
  // whose Step is an expression of its own.
  bool Down = false;
  std::unique_ptr<TqsCustomExpression> EndValue;
  // The loop variable is not owned, unlike the two bounds, and is null until the builder of the
  // statement sets it.
  TqsCustomVariable* Variable = nullptr;
};

class TqsVbForStmt : public TqsStatement {
public:
  using TqsStatement::TqsStatement;
  void Execute() override;
  std::unique_ptr<TqsCustomExpression> BeginValue;
  std::unique_ptr<TqsCustomExpression> EndValue;
  std::unique_ptr<TqsCustomExpression> Step;
  TqsCustomVariable* Variable = nullptr;
};

class TqsCppForStmt : public TqsStatement {
public:
  // The four classes with nested statement members (if, case, this one and try) declare a
  // constructor of their own; the others inherit the base's.
  TqsCppForStmt(TqsScript* AProgram, const std::string& AUnitName, const std::string& ASourcePos);
  void Execute() override;
  std::unique_ptr<TqsStatement> FirstStmt;
  std::unique_ptr<TqsCustomExpression> Expression;
  std::unique_ptr<TqsStatement> SecondStmt;
};

class TqsTryStmt : public TqsStatement {
public:
  TqsTryStmt(TqsScript* AProgram, const std::string& AUnitName, const std::string& ASourcePos);
  void Execute() override;
  // Tells which of the two try forms this is. ExceptStmt is the one member for the second block,
  // so it serves both forms.
  bool IsExcept = false;
  std::unique_ptr<TqsStatement> ExceptStmt;
};

class TqsBreakStmt : public TqsStatement {
public:
  using TqsStatement::TqsStatement;
  void Execute() override;
};

class TqsContinueStmt : public TqsStatement {
public:
  using TqsStatement::TqsStatement;
  void Execute() override;
};

class TqsExitStmt : public TqsStatement {
public:
  using TqsStatement::TqsStatement;
  void Execute() override;
};

class TqsWithStmt : public TqsStatement {
public:
  using TqsStatement::TqsStatement;
  void Execute() override;
  std::unique_ptr<TqsDesignator> Designator;
  // Not owned, and null until set; the designator beside it belongs to the statement.
  TqsCustomVariable* Variable = nullptr;
};

// The class name of a caught exception as scripts see it ("EConvertError").
std::string qsExceptionClassName(const std::exception& E);
