// The statement kinds of compiled scripts. Control flow (break, continue,
// exit, terminate) runs on flags of the program that every statement list
// and loop reads, not on unwinding; each statement calls its program's
// run-line hook before it acts.
#pragma once

#include <string>

#include "scripting/engine/qs_iexpression.h"
#include "scripting/engine/qs_script.h"

class TqsAssignmentStmt : public TqsStatement {
public:
  using TqsStatement::TqsStatement;
  ~TqsAssignmentStmt() override;
  void Execute() override;
  // Sets the shortcuts Var and Expr.
  void Optimize();

  TqsDesignator* Designator = nullptr;
  TqsCustomExpression* Expression = nullptr;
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
  ~TqsCallStmt() override;
  void Execute() override;
  TqsDesignator* Designator = nullptr;
  std::string Modificator;
};

class TqsIfStmt : public TqsStatement {
public:
  TqsIfStmt(TqsScript* AProgram, const std::string& AUnitName, const std::string& ASourcePos);
  ~TqsIfStmt() override;
  void Execute() override;
  TqsCustomExpression* Condition = nullptr;
  TqsStatement* ElseStmt;
};

class TqsCaseSelector : public TqsStatement {
public:
  using TqsStatement::TqsStatement;
  ~TqsCaseSelector() override;
  TqsSetExpression* SetExpression = nullptr;
};

class TqsCaseStmt : public TqsStatement {
public:
  TqsCaseStmt(TqsScript* AProgram, const std::string& AUnitName, const std::string& ASourcePos);
  ~TqsCaseStmt() override;
  void Execute() override;
  TqsCustomExpression* Condition = nullptr;
  TqsStatement* ElseStmt;
};

class TqsRepeatStmt : public TqsStatement {
public:
  using TqsStatement::TqsStatement;
  ~TqsRepeatStmt() override;
  void Execute() override;
  TqsCustomExpression* Condition = nullptr;
  bool InverseCondition = false;
};

class TqsWhileStmt : public TqsStatement {
public:
  using TqsStatement::TqsStatement;
  ~TqsWhileStmt() override;
  void Execute() override;
  TqsCustomExpression* Condition = nullptr;
};

class TqsForStmt : public TqsStatement {
public:
  using TqsStatement::TqsStatement;
  ~TqsForStmt() override;
  void Execute() override;
  TqsCustomExpression* BeginValue = nullptr;
  bool Down = false;
  TqsCustomExpression* EndValue = nullptr;
  TqsCustomVariable* Variable = nullptr;
};

class TqsVbForStmt : public TqsStatement {
public:
  using TqsStatement::TqsStatement;
  ~TqsVbForStmt() override;
  void Execute() override;
  TqsCustomExpression* BeginValue = nullptr;
  TqsCustomExpression* EndValue = nullptr;
  TqsCustomExpression* Step = nullptr;
  TqsCustomVariable* Variable = nullptr;
};

class TqsCppForStmt : public TqsStatement {
public:
  TqsCppForStmt(TqsScript* AProgram, const std::string& AUnitName, const std::string& ASourcePos);
  ~TqsCppForStmt() override;
  void Execute() override;
  TqsStatement* FirstStmt;
  TqsCustomExpression* Expression = nullptr;
  TqsStatement* SecondStmt;
};

class TqsTryStmt : public TqsStatement {
public:
  TqsTryStmt(TqsScript* AProgram, const std::string& AUnitName, const std::string& ASourcePos);
  ~TqsTryStmt() override;
  void Execute() override;
  bool IsExcept = false;
  TqsStatement* ExceptStmt;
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
  ~TqsWithStmt() override;
  void Execute() override;
  TqsDesignator* Designator = nullptr;
  TqsCustomVariable* Variable = nullptr;
};

// The class name of a caught exception as scripts see it ("EConvertError").
std::string qsExceptionClassName(const std::exception& E);
