// The process-wide module list and global unit, up to their finalization.
// The finalization cannot be undone, so that test runs in a child process;
// the other leaves the list as it found it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "scripting/engine/qs_script.h"

namespace {

std::vector<std::string> gOrder;

class TLibModule : public TqsRTTIModule {
public:
  explicit TLibModule(TqsScript* S) : TqsRTTIModule(S) {
    gOrder.push_back("lib");
    S->AddType("Integer", qvtInt);
    S->AddConst("Answer", "Integer", Variant(42));
  }
};

class THostModule : public TqsRTTIModule {
public:
  explicit THostModule(TqsScript* S) : TqsRTTIModule(S) {
    gOrder.push_back("host");
    S->AddVariable("HostVar", "Integer", Variant(1));
  }
};

const TqsRTTIModuleClass kLib{"TLibModule", [](TqsScript* s) { return new TLibModule(s); }};
const TqsRTTIModuleClass kHost{"THostModule", [](TqsScript* s) { return new THostModule(s); }};

}  // namespace

TEST(QsGlobal, ModulesRegisterIntoScriptsInListOrder) {
  struct TUnregister {
    ~TUnregister() {
      qsUnregisterRTTIModule(&kHost);
      qsUnregisterRTTIModule(&kLib);
    }
  } unregister;
  gOrder.clear();
  const size_t before = qsRTTIModules()->size();
  qsRegisterRTTIModule(&kHost);
  qsRegisterRTTIModule(&kLib, true);  // the standard library goes first
  qsRegisterRTTIModule(&kHost);       // once only
  ASSERT_EQ(qsRTTIModules()->size(), before + 2);

  TqsScript s(nullptr);
  s.AddRTTI();
  s.AddRTTI();  // once per script
  EXPECT_EQ(gOrder, (std::vector<std::string>{"lib", "host"}));
  EXPECT_TRUE(s.RTTIAdded);
  EXPECT_EQ(s.Find("HostVar")->AddedBy, qsRegistrationTag());
  EXPECT_EQ(s.AddedBy, nullptr);
  s.AddVariable("Mine", "Integer", Variant(2));
  s.Clear();
  EXPECT_NE(s.Find("Answer"), nullptr);
  EXPECT_EQ(s.Find("Mine"), nullptr);
  s.ClearRTTI();
  EXPECT_FALSE(s.RTTIAdded);
  EXPECT_EQ(s.Count(), 0);
}

static void GlobalUnitHoldsTheModulesAndEndsAtFinalization() {
  qsRegisterRTTIModule(&kHost);
  qsRegisterRTTIModule(&kLib, true);
  gOrder.clear();
  TqsScript* g = qsGlobalUnit();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(qsGlobalUnit(), g);
  EXPECT_EQ(gOrder.size(), 2u);
  auto* user = new TqsScript(nullptr);
  user->SetParent(g);
  EXPECT_EQ(user->Variables("Answer").AsInteger(), 42);

  qsUnregisterRTTIModule(&kHost);
  EXPECT_EQ(qsRTTIModules()->size(), 2u);

  qsFinalizeInterpreter();
  EXPECT_EQ(qsGlobalUnit(), nullptr);
  EXPECT_EQ(qsRTTIModules(), nullptr);
  // A script freed after the finalization lost its parent cleanly.
  EXPECT_EQ(user->Parent(), nullptr);
  qsRegisterRTTIModule(&kHost);  // ignored: the list is gone
  TqsScript late(nullptr);
  late.AddRTTI();
  EXPECT_EQ(late.Count(), 0);
  delete user;
}

TEST(QsGlobal, GlobalUnitHoldsTheModulesAndEndsAtFinalization) {
  // The child reports failed expectations through its exit code.
  EXPECT_EXIT(
      {
        GlobalUnitHoldsTheModulesAndEndsAtFinalization();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}
