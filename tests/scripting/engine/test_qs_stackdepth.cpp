// Scripts that recurse inside deep nesting stop with the engine's error on
// a thread whose stack is 1 MB, in the four languages: the recursive call
// sits in nested expressions, in nested arguments or in nested blocks, and
// the thread goes on to run the next script.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "rtl/exceptions.h"
#include "scripting/engine/qs_iilparser.h"
#include "scripting/engine/qs_objects.h"
#include "scripting/engine/qs_script.h"
#include "tests/pv_stack.h"

namespace {

constexpr size_t kStack = size_t{1} << 20;

using pvtest::RunOnStack;

enum TNesting { nsExpression, nsArguments, nsBlocks };

struct TLanguage {
  const char* Name;
  // The script: {G} the helper function G(x) = x + 1, {BODY} the body of
  // F(n) for n > 0, {N} the calls; r := F(N) at the end.
  const char* Frame;
  // A block around {S}, and a statement that returns {E} from F.
  const char* Block;
  const char* Return;
};

const TLanguage kLanguages[] = {
    {"PascalScript",
     "var r: Integer;\nfunction G(x: Integer): Integer;\nbegin\n  Result := x + 1;\nend;\n"
     "function F(n: Integer): Integer;\nbegin\n  Result := 0;\n  if n > 0 then\n{BODY}\nend;\n"
     "begin\n  r := F({N});\nend.",
     "if n > 0 then begin {S} end", "Result := {E};"},
    {"C++Script",
     "int r;\nint G(int x) {\n  return x + 1;\n}\nint F(int n) {\n  if (n <= 0) return 0;\n{BODY}\n}\n"
     "{\n  r = F({N});\n}",
     "if (n > 0) { {S} }", "return {E};"},
    {"BasicScript",
     "Function G(x)\n  Return x + 1\nEnd Function\nFunction F(n)\n  If n <= 0 Then\n    Return 0\n  End If\n{BODY}\n"
     "End Function\nr = F({N})\n",
     "If n > 0 Then\n{S}\nEnd If", "Return {E}"},
    {"JScript",
     "function G(x) {\n  return x + 1;\n}\nfunction F(n) {\n  if (n <= 0) return 0;\n{BODY}\n}\nvar r = F({N});\n",
     "if (n > 0) { {S} }", "return {E};"},
};

std::string Replace(std::string AText, const std::string& AFrom, const std::string& ATo) {
  const size_t at = AText.find(AFrom);
  if (at != std::string::npos) AText.replace(at, AFrom.size(), ATo);
  return AText;
}

// F(n) nests its recursive call ADepth deep; its value is F(n) = n * the
// value one level adds (ADepth for expressions and arguments, 1 for blocks).
std::string Recursion(const TLanguage& L, TNesting AKind, int ADepth, int ACalls) {
  std::string body;
  if (AKind == nsBlocks) {
    body = Replace(L.Return, "{E}", "1 + F(n - 1)");
    for (int i = 0; i < ADepth; ++i) body = Replace(L.Block, "{S}", body);
  } else {
    std::string e = "F(n - 1)";
    for (int i = 0; i < ADepth; ++i) e = AKind == nsExpression ? "1 + (" + e + ")" : "G(" + e + ")";
    body = Replace(L.Return, "{E}", e);
  }
  return Replace(Replace(L.Frame, "{BODY}", body), "{N}", std::to_string(ACalls));
}

// The value of r, or the error that stopped the compile or the run.
std::string Outcome(const TLanguage& L, const std::string& AText) {
  TqsScript s(nullptr);
  s.SetParent(qsGlobalUnit());
  s.SyntaxType = L.Name;
  s.Lines()->SetText(AText);
  if (!s.Compile()) return "compile: " + s.ErrorMsg;
  try {
    s.Execute();
  } catch (const EqsStackOverflow& e) {
    return "run: " + e.Message();
  } catch (const std::exception& e) {
    return std::string("other: ") + e.what();
  }
  return s.Variables("r").AsString();
}

}  // namespace

TEST(StackDepth, DeepRecursionStopsWithTheEnginesErrorOnAOneMegabyteStack) {
  qsInitScriptEngine();
  const char* const kinds[] = {"expressions", "arguments", "blocks"};
  for (const TLanguage& L : kLanguages)
    for (TNesting kind : {nsExpression, nsArguments, nsBlocks})
      for (int depth : {1, 60, 150})
        for (int calls : {100, 499, 100000}) {
          SCOPED_TRACE(std::string(L.Name) + ", calls nested in " + kinds[kind] + " " + std::to_string(depth) +
                       " deep, " + std::to_string(calls) + " calls");
          const std::string text = Recursion(L, kind, depth, calls);
          const std::string right = std::to_string(calls * (kind == nsBlocks ? 1 : depth));
          std::string got, after;
          RunOnStack(kStack, [&] {
            got = Outcome(L, text);
            // The thread goes on: the next script runs as on a fresh one.
            after = Outcome(L, Recursion(L, kind, 1, 100));
          });
          EXPECT_EQ(after, "100");
          if (calls == 100000) {
            // Past the cap of calls, or deeper than any stack holds.
            EXPECT_TRUE(got == "run: Stack overflow" || got == "compile: Nesting too deep") << got;
          } else if (depth == 1 && calls == 100) {
            // Well within a 1 MB stack in every build.
            EXPECT_EQ(got, right);
          } else {
            // What the stack holds computes; what it does not stops.
            EXPECT_TRUE(got == right || got == "run: Stack overflow" || got == "compile: Nesting too deep") << got;
          }
        }
}

// Texts nested as deep as the parser and the builder allow compile or stop
// with "Nesting too deep" on small stacks too.
TEST(StackDepth, DeepTextsCompileOrStopOnSmallStacks) {
  qsInitScriptEngine();
  auto parens = [](int ADepth) { return std::string(ADepth, '(') + "1" + std::string(ADepth, ')'); };
  std::string minus = "1";
  for (int i = 0; i < 100; ++i) minus = "-(" + minus + ")";
  auto blocks = [](int ADepth) {
    std::string b = "r := 1;";
    for (int i = 0; i < ADepth; ++i) b = "if r = 0 then begin " + b + " end";
    return b;
  };
  std::string chain = "0";
  for (int i = 0; i < 2000; ++i) chain += " - 1";
  // Within the nesting limits (when the stack holds them), and past them.
  const std::pair<std::string, std::string> texts[] = {
      {"r := " + parens(150), "1"}, {"r := " + minus, "1"},       {"r := 0; " + blocks(30), "1"},
      {"r := " + chain, "-2000"},   {"r := " + parens(2000), ""}, {"r := 0; " + blocks(1000), ""},
  };
  for (size_t stack : {size_t{256} << 10, kStack})
    for (const auto& text : texts) {
      SCOPED_TRACE(std::to_string(stack) + " bytes: " + text.first.substr(0, 60));
      std::string got;
      RunOnStack(stack, [&] { got = Outcome(kLanguages[0], "var r: Integer; begin " + text.first + "; end."); });
      if (text.second.empty())
        EXPECT_EQ(got, "compile: Nesting too deep");
      else
        EXPECT_TRUE(got == text.second || got == "compile: Nesting too deep" || got == "run: Stack overflow") << got;
    }
}
