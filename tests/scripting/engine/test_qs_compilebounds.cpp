// Compiling computes constants and array bounds: it stops at the time and
// memory bounds open on its thread and reports the bound's message as its
// error, in the four languages; without the bounds the same texts compile.
#include <gtest/gtest.h>

#include <string>

#include "rtl/allocbound.h"
#include "scripting/engine/qs_iilparser.h"
#include "scripting/engine/qs_script.h"

namespace {

struct TCase {
  const char* Language;
  // Texts of a few thousand rule steps, with an array of 1,000,001
  // elements (16 MB).
  const char* Text;
};

const TCase kCases[] = {
    {"PascalScript", "var a: array[0..1000000] of Variant; r: Integer;\nbegin\n  r := Length(a);\nend."},
    {"C++Script", "Variant a[1000001]; int r;\n{\n  r = Length(a);\n}"},
    {"BasicScript", "Dim a[1000001]\nr = Length(a)\n"},
    {"JScript", "var a[1000001];\nvar r = Length(a);\n"},
};

std::string Compiled(const TCase& C) {
  TqsScript s(nullptr);
  s.SetParent(qsGlobalUnit());
  s.SyntaxType = C.Language;
  s.Lines()->SetText(C.Text);
  if (!s.Compile()) return s.ErrorMsg;
  s.Execute();
  return s.Variables("r").AsString();
}

}  // namespace

TEST(CompileBounds, CompilingStopsAtTheBoundsOpenOnItsThread) {
  qsInitScriptEngine();
  static const std::string kTime = "The time is up";
  static const std::string kMemory = "The memory is used up";
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Language);
    EXPECT_EQ(Compiled(c), "1000001");
    {
      // A deadline already passed: the parse stops at its first look at
      // the clock.
      TTimeLimit time(TTimeLimit::Now() - 1, kTime);
      EXPECT_EQ(Compiled(c), kTime);
      EXPECT_TRUE(time.Passed());
    }
    {
      TVarAllocLimit memory(int64_t{8} << 20, kMemory);
      EXPECT_EQ(Compiled(c), kMemory);
      EXPECT_TRUE(memory.Refused());
    }
    EXPECT_EQ(Compiled(c), "1000001");
  }
}
