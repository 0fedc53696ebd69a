// The four languages are there for every script once the engine is linked
// in, without the host naming their units.

#include <gtest/gtest.h>

#include <memory>

#include "rtl/stringlist.h"
#include "scripting/engine/qs_itools.h"
#include "scripting/engine/qs_script.h"

TEST(BuiltinLanguages, AllFourCompileOutOfTheBox) {
  const std::pair<const char*, const char*> programs[] = {
      {"PascalScript", "var x: Integer; begin x := 6 * 7; end."},
      {"C++Script", "int x; { x = 6 * 7; }"},
      {"BasicScript", "x = 6 * 7"},
      {"JScript", "var x = 6 * 7;"},
  };
  for (const auto& p : programs) {
    SCOPED_TRACE(p.first);
    std::unique_ptr<TqsScript> s(new TqsScript(nullptr));
    s->SetParent(qsGlobalUnit());
    s->SyntaxType = p.first;
    s->Lines()->SetText(p.second);
    ASSERT_TRUE(s->Compile()) << s->ErrorMsg << " at " << s->ErrorPos;
    s->Execute();
    EXPECT_EQ(s->Variables("x").AsInteger(), 42);
  }
  TStringList names;
  qsGetLanguageList(&names);
  for (const char* n : {"PascalScript", "C++Script", "BasicScript", "JScript"}) EXPECT_GE(names.IndexOf(n), 0) << n;
}
