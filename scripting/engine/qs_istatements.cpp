/*
 * Runs the statements of a script, mostly by reporting the line through RunLine, stopping if
 * Prog->Terminated is set, and then evaluating expressions and nested statements. Jumps are not
 * made with C++ control flow: break, continue and exit set flags on Prog. The loops test these
 * flags after each pass, clear the break and continue flags themselves, and leave ExitCalled set
 * for the levels above. Assignments work through the Var and Expr pointers that Optimize chooses,
 * so Optimize comes before Execute.
 */
#include "scripting/engine/qs_istatements.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

#include "rtl/exceptions.h"

std::string qsExceptionClassName(const std::exception& E) {
  // Taken through a reference to a polymorphic class, typeid gives the type of the object actually
  // thrown, not std::exception.
  const char* mangled = typeid(E).name();
  int status = 0;
  // The demangler allocates its result with malloc, so it must be released with free and not
  // delete.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  std::string r = (status == 0 && name) ? std::string(name.get()) : std::string(mangled);
  // Keeps what follows the last "::", so a::EListError becomes EListError; a name without a
  // namespace stays whole.
  size_t colon = r.rfind("::");
  if (colon != std::string::npos) r = r.substr(colon + 2);
  return r;
}

// ---------------------------------------------------------------- assignments

void TqsAssignmentStmt::Optimize() {
  Var = Designator.get();
  // Shortcuts for repeated runs: a plain variable designator is bypassed in favour of its RefItem,
  // and an expression with a single item in favour of that item.
  if (dynamic_cast<TqsVariableDesignator*>(Designator.get()) != nullptr) Var = Designator->RefItem;
  Expr = Expression.get();
  if (auto* e = dynamic_cast<TqsExpression*>(Expression.get()))
    if (TqsCustomVariable* single = e->SingleItem()) Expr = single;
}

void TqsAssignmentStmt::Execute() {
  RunLine();
  if (Prog->Terminated) return;
  Var->SetValue(Expr->GetValue());
}

void TqsAssignPlusStmt::Execute() {
  RunLine();
  if (Prog->Terminated) return;
  // The right side is evaluated before the target is read. If x is 1 and the right side sets x to
  // 10 and returns 5, the result is 15, not 6. The other compound assignments keep the same order.
  Variant e = Expr->GetValue();
  Var->SetValue(Var->GetValue() + e);
}

void TqsAssignMinusStmt::Execute() {
  RunLine();
  if (Prog->Terminated) return;
  Variant e = Expr->GetValue();
  Var->SetValue(Var->GetValue() - e);
}

void TqsAssignMulStmt::Execute() {
  RunLine();
  if (Prog->Terminated) return;
  Variant e = Expr->GetValue();
  Var->SetValue(Var->GetValue() * e);
}

void TqsAssignDivStmt::Execute() {
  RunLine();
  if (Prog->Terminated) return;
  Variant e = Expr->GetValue();
  Var->SetValue(Var->GetValue() / e);
}

// ---------------------------------------------------------------- call


void TqsCallStmt::Execute() {
  RunLine();
  if (Prog->Terminated) return;
  if (Modificator == "+") {
    Designator->SetValue(Designator->GetValue() + Variant(1));
  } else if (Modificator == "-") {
    Designator->SetValue(Designator->GetValue() - Variant(1));
  } else if (Modificator.empty()) {
    // Must be set before GetValue, because the value of a call used as a statement is thrown away.
    Designator->NeedResult = false;
    Designator->GetValue();
  }
}

// ---------------------------------------------------------------- if and case

TqsIfStmt::TqsIfStmt(TqsScript* AProgram, const std::string& AUnitName, const std::string& ASourcePos)
    : TqsStatement(AProgram, AUnitName, ASourcePos),
      ElseStmt(std::make_unique<TqsStatement>(AProgram, AUnitName, ASourcePos)) {}


void TqsIfStmt::Execute() {
  RunLine();
  if (Prog->Terminated) return;
  if (Condition->GetValue().AsBoolean())
    TqsStatement::Execute();
  else
    ElseStmt->Execute();
}


TqsCaseStmt::TqsCaseStmt(TqsScript* AProgram, const std::string& AUnitName, const std::string& ASourcePos)
    : TqsStatement(AProgram, AUnitName, ASourcePos),
      ElseStmt(std::make_unique<TqsStatement>(AProgram, AUnitName, ASourcePos)) {}


void TqsCaseStmt::Execute() {
  // The selector value is computed once, however many branches are tested. The first matching
  // branch runs and ends the search, and ElseStmt runs when none matches.
  Variant v = Condition->GetValue();
  RunLine();
  if (Prog->Terminated) return;
  for (TObject* o : FItems) {
    auto* sel = static_cast<TqsCaseSelector*>(o);
    if (sel->SetExpression->Check(v)) {
      // The qualified name runs the branch's own statements and bypasses any override of Execute
      // in the selector class.
      sel->TqsStatement::Execute();
      return;
    }
  }
  ElseStmt->Execute();
}

// ---------------------------------------------------------------- loops


void TqsRepeatStmt::Execute() {
  RunLine();
  if (Prog->Terminated) return;
  for (;;) {
    TqsStatement::Execute();
    if (Prog->BreakCalled || Prog->ExitCalled) break;
    Prog->ContinueCalled = false;
    if (NextPass()) break;
    // With InverseCondition off, a true condition ends the loop, as in repeat-until; with it on, a
    // false one does, as in do-while.
    if (Condition->GetValue().AsBoolean() == !InverseCondition) break;
  }
  // Cleared so that a break ends this loop and not the one around it.
  Prog->BreakCalled = false;
}


void TqsWhileStmt::Execute() {
  RunLine();
  if (Prog->Terminated) return;
  while (!Prog->Terminated && Condition->GetValue().AsBoolean()) {
    TqsStatement::Execute();
    if (Prog->BreakCalled || Prog->ExitCalled) break;
    Prog->ContinueCalled = false;
    if (NextPass()) break;
  }
  Prog->BreakCalled = false;
}


void TqsForStmt::Execute() {
  // Both bounds are read once, so changes the body makes to their operands do not alter the number
  // of passes.
  const int32_t b = BeginValue->GetValue().AsInteger();
  const int32_t e = EndValue->GetValue().AsInteger();
  RunLine();
  if (Prog->Terminated) return;
  Variant* stored = Variable->GetPValue();
  // 64-bit counting: an end value of the largest integer must not wrap.
  const int64_t step = Down ? -1 : 1;
  // The counter is separate from the script variable: a body that assigns to the variable does not
  // change the sequence. When the range is empty, the variable is not written.
  for (int64_t i = b; Down ? i >= e : i <= e; i += step) {
    *stored = Variant(static_cast<int>(i));
    TqsStatement::Execute();
    if (Prog->BreakCalled || Prog->ExitCalled || Prog->Terminated) break;
    Prog->ContinueCalled = false;
    if (NextPass()) break;
  }
  Prog->BreakCalled = false;
}


void TqsVbForStmt::Execute() {
  Variant b = BeginValue->GetValue();
  Variant e = EndValue->GetValue();
  Variant s = Step != nullptr ? Step->GetValue() : Variant(1);
  // The sign of the step picks the comparison: from 10 to 1 with step -3 the passes are 10, 7, 4
  // and 1, and -2 ends the loop.
  const bool down = s < Variant(0);
  RunLine();
  if (Prog->Terminated) return;
  Variant* stored = Variable->GetPValue();
  Variant i = b;
  while (down ? i >= e : i <= e) {
    *stored = i;
    TqsStatement::Execute();
    if (Prog->BreakCalled || Prog->ExitCalled || Prog->Terminated) break;
    Prog->ContinueCalled = false;
    if (NextPass()) break;
    i = i + s;
  }
  Prog->BreakCalled = false;
}

TqsCppForStmt::TqsCppForStmt(TqsScript* AProgram, const std::string& AUnitName, const std::string& ASourcePos)
    : TqsStatement(AProgram, AUnitName, ASourcePos),
      FirstStmt(std::make_unique<TqsStatement>(AProgram, AUnitName, ASourcePos)),
      SecondStmt(std::make_unique<TqsStatement>(AProgram, AUnitName, ASourcePos)) {}


void TqsCppForStmt::Execute() {
  RunLine();
  if (Prog->Terminated) return;
  FirstStmt->Execute();
  if (Prog->Terminated) return;
  while (!Prog->Terminated && Expression->GetValue().AsBoolean()) {
    TqsStatement::Execute();
    if (Prog->BreakCalled || Prog->ExitCalled) break;
    // A continue skips the rest of the body but still reaches SecondStmt and the next test.
    Prog->ContinueCalled = false;
    SecondStmt->Execute();
    if (NextPass()) break;
  }
  Prog->BreakCalled = false;
}

// ---------------------------------------------------------------- try

TqsTryStmt::TqsTryStmt(TqsScript* AProgram, const std::string& AUnitName, const std::string& ASourcePos)
    : TqsStatement(AProgram, AUnitName, ASourcePos),
      ExceptStmt(std::make_unique<TqsStatement>(AProgram, AUnitName, ASourcePos)) {}


void TqsTryStmt::Execute() {
  RunLine();
  if (Prog->Terminated) return;
  if (IsExcept) {
    bool raised = false;
    std::string cls, msg;
    try {
      TqsStatement::Execute();
    } catch (const EqsStackOverflow&) {
      // Handler code would recurse again: each level would start a new
      // descent to the limit, and the run would never end.
      throw;
    } catch (const Exception& e) {
      raised = true;
      cls = qsExceptionClassName(e);
      msg = e.Message();
    }
    // The handler runs after the catch block has finished, with the class name and message already
    // copied into script variables.
    if (raised) {
      Prog->SetVariables("ExceptionClassName", Variant(cls));
      Prog->SetVariables("ExceptionMessage", Variant(msg));
      ExceptStmt->Execute();
    }
    return;
  }
  std::exception_ptr pending;
  try {
    TqsStatement::Execute();
  } catch (const EqsStackOverflow&) {
    throw;  // no finally code while a runaway recursion unwinds
  } catch (...) {
    pending = std::current_exception();
  }
  // A pending exit is set aside while the finally statements run and then restored, so an exit
  // inside the try part still takes effect afterwards.
  bool exitCalled = Prog->ExitCalled;
  Prog->ExitCalled = false;
  ExceptStmt->Execute();
  Prog->ExitCalled = exitCalled;
  if (pending) std::rethrow_exception(pending);
}

// ---------------------------------------------------------------- flow

void TqsBreakStmt::Execute() { Prog->BreakCalled = true; }

void TqsContinueStmt::Execute() { Prog->ContinueCalled = true; }

void TqsExitStmt::Execute() {
  RunLine();
  // No loop here clears this flag, so it ends enclosing loops as well.
  Prog->ExitCalled = true;
}


void TqsWithStmt::Execute() {
  TqsStatement::Execute();
  Variable->SetValue(Designator->GetValue());
}
