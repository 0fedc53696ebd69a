// Small building blocks for engine tests: statements made of C++ lambdas
// stand in for compiled script code.
#pragma once

#include <functional>
#include <string>

#include "scripting/engine/qs_script.h"

class TLambdaStmt : public TqsStatement {
public:
  TLambdaStmt(TqsScript* AProgram, std::function<void()> AAction, const std::string& APos = "1:1")
      : TqsStatement(AProgram, "", APos), Action(std::move(AAction)) {}
  void Execute() override {
    RunLine();
    if (Prog->Terminated) return;
    Action();
  }
  std::function<void()> Action;
};

// A procedure of Script named Name whose body runs Body; its parameters are
// added under ParamNames (type Variant).
inline TqsProcVariable* AddProc(TqsScript* Script, const std::string& Name, bool IsFunc,
                                std::vector<std::string> ParamNames, std::function<void(TqsProcVariable*)> Body,
                                TqsVarType ResultType = qvtVariant) {
  auto* p = new TqsProcVariable(Name, ResultType, "", Script, IsFunc);
  for (auto& n : ParamNames) {
    auto* prm = new TqsParamItem(n, qvtVariant, "", false, false);
    p->Add(prm);
    p->Prog->Add(n, prm);
  }
  p->Prog->Statement()->Add(new TLambdaStmt(p->Prog, [p, Body] { Body(p); }));
  Script->Add(Name, p);
  return p;
}
