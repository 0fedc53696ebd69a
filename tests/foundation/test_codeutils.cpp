// Event handlers in script text: templates, listing, locating, adding,
// replacing and removing handlers in the four languages, empty programs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/pvxcodeutils.h"
#include "foundation/pvxres.h"
#include "rtl/exceptions.h"
#include "rtl/stringlist.h"

namespace {

std::vector<std::string> Lines(const TStrings& S) {
  std::vector<std::string> r;
  for (int i = 0; i < S.Count(); ++i) r.push_back(S[i]);
  return r;
}

// Clears the list before filling it, so a test can call this again on the same list and start from
// a known text.
void SetLines(TStrings* S, const std::vector<std::string>& L) {
  S->Clear();
  for (const auto& l : L) S->Add(l);
}

// One row of expected template texts for a script language. An empty LastEnd doubles as a flag:
// the tests read *L.LastEnd to tell languages with a main block from those without one.
struct LangCase {
  const char* Language;
  const char* Proc;
  const char* Begin;
  const char* End;
  const char* LastEnd;
  const char* Params1;  // TpvxGetValue
  const char* Params2;  // TpvxGetValue2
};

// The parameter lists are compared character by character, so the closing semicolon in the Pascal
// row and its absence in the others both matter. BasicScript has no opening word, which is why its
// handlers carry an empty line where the others have begin or a brace.
const LangCase kLangs[] = {
    {"PascalScript", "procedure", "begin", "end;", "end.", "(var Result: Variant);",
     "(var Result: Variant; const Final: Boolean);"},
    {"C++Script", "void", "{", "}", "}", "(Variant &Result)", "(Variant &Result, bool Final)"},
    {"BasicScript", "sub", "", "end sub", "", "(Result)", "(Result, Final)"},
    {"JScript", "function", "{", "}", "", "(Result)", "(Result, Final)"},
};

// A program with a main block for the languages that have one, else a few
// statements, so a handler can be inserted in every language.
std::vector<std::string> SomeProgram(const LangCase& L) {
  // Both branches give three lines. The callers' line counts and insertion indexes rest on that.
  if (*L.LastEnd) return {L.Begin, "  x;", L.LastEnd};
  return {"x = 1", "y = 2", "z = 3"};
}

}  // namespace

TEST(CodeUtils, TemplatesPerLanguageAndEventType) {
  for (const LangCase& L : kLangs) {
    SCOPED_TRACE(L.Language);
    EXPECT_EQ(GetLangParam(L.Language, "proc"), L.Proc);
    EXPECT_EQ(GetLangParam(L.Language, "begin"), L.Begin);
    EXPECT_EQ(GetLangParam(L.Language, "end"), L.End);
    EXPECT_EQ(GetLangParam(L.Language, "lastend"), L.LastEnd);
    EXPECT_EQ(GetEventParams(pvxGetValueEvent, L.Language), L.Params1);
    EXPECT_EQ(GetEventParams(pvxGetValue2Event, L.Language), L.Params2);
  }
  // Names match without case; unknown languages, attributes and event types
  // give empty texts.
  EXPECT_EQ(GetLangParam("pascalscript", "END"), "end;");
  EXPECT_EQ(GetLangParam("Cobol", "proc"), "");
  EXPECT_EQ(GetLangParam("PascalScript", "nothing"), "");
  EXPECT_EQ(GetEventParams("TNoSuchEvent", "PascalScript"), "");
  EXPECT_EQ(GetEventParams(pvxGetValueEvent, "Cobol"), "");
}

TEST(CodeUtils, AttributeMustStartTheTextOrFollowABlank) {
  // "xbegin" hides the real attribute: only the first occurrence counts.
  pvxResources()->Add("JScript", "proc=\"function\" xbegin=\"[\" begin=\"{\" end=\"}\" lastend=\"\"");
  EXPECT_EQ(GetLangParam("JScript", "begin"), "");
  EXPECT_EQ(GetLangParam("JScript", "proc"), "function");
  // Registers the standard templates again. The resource table outlives this test, so without this
  // step later tests would still read the altered JScript text.
  pvxAddCodeRes();
  EXPECT_EQ(GetLangParam("JScript", "begin"), "{");
}

TEST(CodeUtils, TemplatesComeBackWithANewTextTable) {
  pvxFreeResources();
  // The table was just freed, so this lookup has to build a new one and fill it with the code
  // templates before it can answer.
  EXPECT_EQ(GetLangParam("PascalScript", "lastend"), "end.");
  EXPECT_TRUE(pvxResources()->Exists("TpvxGetValue2"));
}

TEST(CodeUtils, EmptyPrograms) {
  TStringList code;
  for (const LangCase& L : kLangs) {
    SCOPED_TRACE(L.Language);
    // The list is shared by the passes, and this extra line shows that pvxEmptyCode replaces the
    // old text instead of adding to it.
    code.Add("old line");
    pvxEmptyCode(&code, L.Language);
    // With a main block the empty program is its opening line, a blank line and its last line;
    // without one it is no lines at all.
    if (*L.LastEnd)
      EXPECT_EQ(Lines(code), (std::vector<std::string>{L.Begin, "", L.LastEnd}));
    else
      EXPECT_EQ(code.Count(), 0);
  }
  // The last pass left the list empty, so a line is put in first to show that an unknown language
  // still clears the text.
  code.Add("x");
  pvxEmptyCode(&code, "Cobol");
  EXPECT_EQ(code.Count(), 0);
}

TEST(CodeUtils, AddEventToTheEmptyPascalProgram) {
  TStringList code;
  pvxEmptyCode(&code, "PascalScript");
  // The result is the index of the handler's own end line: heading 0, begin 1, blank body 2, end;
  // 3. A blank separator follows at 4, which pushes the main block down to 5.
  EXPECT_EQ(pvxAddEvent(&code, "PascalScript", pvxGetValueEvent, "Measure1OnGetValue"), 3);
  EXPECT_EQ(Lines(code), (std::vector<std::string>{"procedure Measure1OnGetValue(var Result: Variant);", "begin", "",
                                                   "end;", "", "begin", "", "end."}));
  EXPECT_EQ(pvxLocateEventHandler(&code, "PascalScript", "Measure1OnGetValue", pvxGetValueEvent), 0);
  EXPECT_EQ(pvxLocateEventHandler(&code, "PascalScript", "measure1ongetvalue", pvxGetValueEvent), 0);
  // The event type is part of the match: the name is right, but the heading carries the parameter
  // list of the other type.
  EXPECT_EQ(pvxLocateEventHandler(&code, "PascalScript", "Measure1OnGetValue", pvxGetValue2Event), -1);
  TStringList names;
  // A leftover entry shows that the listing clears the target list before filling it.
  names.Add("stale");
  pvxGetEventHandlersList(&code, "PascalScript", pvxGetValueEvent, &names);
  EXPECT_EQ(Lines(names), (std::vector<std::string>{"Measure1OnGetValue"}));
  EXPECT_EQ(pvxLocateMainProc(&code, "PascalScript"), 5);
}

TEST(CodeUtils, AddEventWithCodeInEveryLanguage) {
  for (const LangCase& L : kLangs) {
    SCOPED_TRACE(L.Language);
    TStringList code;
    SetLines(&code, SomeProgram(L));
    // Taken before the insertion, because this is the index at which the new heading will stand;
    // the checks below count from it.
    const int32_t main = pvxLocateMainProc(&code, L.Language);
    // Languages without a main block insert before the last line.
    EXPECT_EQ(main, *L.LastEnd ? 0 : 2);
    // The handler text is split at its line break, CR LF included, into two body lines. With the
    // heading at main, begin at main + 1 and the body at main + 2 and main + 3, the end line falls
    // on main + 4.
    const int32_t end = pvxAddEventWCode(&code, L.Language, pvxGetValue2Event, "M_OnGetValue", "  a\r\n  b");
    EXPECT_EQ(end, main + 4);
    EXPECT_EQ(code[main], std::string(L.Proc) + " M_OnGetValue" + L.Params2);
    EXPECT_EQ(code[main + 1], L.Begin);
    EXPECT_EQ(code[main + 2], "  a");
    EXPECT_EQ(code[main + 3], "  b");
    EXPECT_EQ(code[end], L.End);
    EXPECT_EQ(code[end + 1], "");
    // Three program lines plus six new ones: heading, begin, two body lines, end and the blank
    // separator.
    EXPECT_EQ(code.Count(), 3 + 6);
    EXPECT_EQ(pvxLocateEventHandler(&code, L.Language, "M_OnGetValue", pvxGetValue2Event), main);
    // The body comes back joined with a bare line feed and without a trailing one, so a CR LF text
    // does not return byte for byte.
    EXPECT_EQ(pvxGetEventCode(&code, L.Language, pvxGetValue2Event, "M_OnGetValue"), "  a\n  b");

    // A second handler of the other event type: each listing sees only its own.
    pvxAddEvent(&code, L.Language, pvxGetValueEvent, "N_OnGetValue");
    TStringList names;
    pvxGetEventHandlersList(&code, L.Language, pvxGetValueEvent, &names);
    EXPECT_EQ(Lines(names), (std::vector<std::string>{"N_OnGetValue"}));
    // The same list is passed again, so N_OnGetValue from the listing before must be gone.
    pvxGetEventHandlersList(&code, L.Language, pvxGetValue2Event, &names);
    EXPECT_EQ(Lines(names), (std::vector<std::string>{"M_OnGetValue"}));
  }
}

TEST(CodeUtils, CppHandlerGoesBeforeTheMainBlockFoundByBraces) {
  TStringList code;
  SetLines(&code, {"void Helper()", "{", "  x = 1;", "}", "", "{", "  if (a) {", "    b;", "  }", "}"});
  // Both blocks use the same braces, so the text alone can't mark the main one. Counting up from
  // the last line, the closing braces at 9 and 8 make two levels, the brace at 6 takes off one and
  // the brace at 5 the other, so the main block starts at 5 and Helper is not reached.
  EXPECT_EQ(pvxLocateMainProc(&code, "C++Script"), 5);
  EXPECT_EQ(pvxAddEvent(&code, "C++Script", pvxGetValueEvent, "F"), 8);
  EXPECT_EQ(code[5], "void F(Variant &Result)");
  EXPECT_EQ(code[10], "{");
}

TEST(CodeUtils, MainBlockEdgeCases) {
  TStringList code;
  // No last end line, or only on the first line: no main block.
  SetLines(&code, {"begin", "x;"});
  EXPECT_EQ(pvxLocateMainProc(&code, "PascalScript"), -1);
  SetLines(&code, {"end."});
  EXPECT_EQ(pvxLocateMainProc(&code, "PascalScript"), -1);
  // Counting never closes: the first line.
  SetLines(&code, {"x;", "y;", "end;", "end."});
  EXPECT_EQ(pvxLocateMainProc(&code, "PascalScript"), 0);
  // Words are found anywhere in a line, without case.
  SetLines(&code, {"procedure P;", "BEGIN x; END;", "  Begin", "  y;", "End."});
  EXPECT_EQ(pvxLocateMainProc(&code, "PascalScript"), 2);
  // Without a main block: the last line; none for empty text.
  SetLines(&code, {"a", "b", "c"});
  EXPECT_EQ(pvxLocateMainProc(&code, "BasicScript"), 2);
  code.Clear();
  EXPECT_EQ(pvxLocateMainProc(&code, "JScript"), -1);
  EXPECT_EQ(pvxLocateMainProc(&code, "Cobol"), -1);
}

TEST(CodeUtils, AddingWithoutAMainBlockRaisesAndChangesNothing) {
  TStringList code;
  // The inner try checks the message and throws the exception on, since EXPECT_THROW looks at the
  // type alone and would otherwise see no exception.
  EXPECT_THROW(
      {
        try {
          pvxAddEvent(&code, "BasicScript", pvxGetValueEvent, "F");
        } catch (const Exception& e) {
          EXPECT_STREQ(e.what(), "Could not locate the main proc");
          throw;
        }
      },
      Exception);
  // The place for the handler must be found before a line is inserted; otherwise a failed call
  // would leave half a handler in the text.
  EXPECT_EQ(code.Count(), 0);
  // Pascal has a main block in principle, but this text lacks the end. line, so the same error
  // must come up even though the text is not empty.
  SetLines(&code, {"begin", "x;"});
  EXPECT_THROW(pvxAddEventWCode(&code, "PascalScript", pvxGetValueEvent, "F", "y;"), Exception);
  EXPECT_EQ(Lines(code), (std::vector<std::string>{"begin", "x;"}));
}

TEST(CodeUtils, BasicHandlerHasAnEmptyLineForItsBegin) {
  TStringList code;
  SetLines(&code, {"a = 1", "b = 2", "c = 3"});
  EXPECT_EQ(pvxAddEvent(&code, "BasicScript", pvxGetValueEvent, "F"), 5);
  EXPECT_EQ(Lines(code), (std::vector<std::string>{"a = 1", "b = 2", "sub F(Result)", "", "", "end sub", "", "c = 3"}));
}

TEST(CodeUtils, HeadingsWrittenOtherwiseAreNeitherListedNorLocated) {
  TStringList code;
  SetLines(&code, {"procedure  Two(var Result: Variant);",        // two blanks
                   "  procedure Indented(var Result: Variant);",  // leading blanks
                   "procedure Renamed(var R: Variant);",          // other parameter name
                   "procedure Spaced (var Result: Variant);",     // blank before the list
                   "PROCEDURE Upper(VAR RESULT: VARIANT);", "begin", "end."});
  TStringList names;
  pvxGetEventHandlersList(&code, "PascalScript", pvxGetValueEvent, &names);
  // Listing trims the name, so the spaced heading is listed; locating is
  // stricter: it wants the list right after the name.
  EXPECT_EQ(Lines(names), (std::vector<std::string>{"Two", "Spaced", "Upper"}));
  // Locating compares with a heading built from the keyword, one blank, the name and the parameter
  // list, so the second blank before Two already breaks the match.
  EXPECT_EQ(pvxLocateEventHandler(&code, "PascalScript", "Two", pvxGetValueEvent), -1);
  EXPECT_EQ(pvxLocateEventHandler(&code, "PascalScript", "Indented", pvxGetValueEvent), -1);
  EXPECT_EQ(pvxLocateEventHandler(&code, "PascalScript", "Renamed", pvxGetValueEvent), -1);
  EXPECT_EQ(pvxLocateEventHandler(&code, "PascalScript", "Spaced", pvxGetValueEvent), -1);
  EXPECT_EQ(pvxLocateEventHandler(&code, "PascalScript", "Upper", pvxGetValueEvent), 4);
  // Unknown languages and event types find nothing.
  pvxGetEventHandlersList(&code, "Cobol", pvxGetValueEvent, &names);
  // The list still held three names from the first listing, so a count of zero shows that an
  // unknown language clears it as well.
  EXPECT_EQ(names.Count(), 0);
  pvxGetEventHandlersList(&code, "PascalScript", "TNoSuchEvent", &names);
  EXPECT_EQ(names.Count(), 0);
  EXPECT_EQ(pvxLocateEventHandler(&code, "PascalScript", "Upper", "TNoSuchEvent"), -1);
}

TEST(CodeUtils, ReplaceAndDeleteInEveryLanguage) {
  for (const LangCase& L : kLangs) {
    SCOPED_TRACE(L.Language);
    TStringList code;
    SetLines(&code, SomeProgram(L));
    const std::vector<std::string> original = Lines(code);
    // Both handlers are inserted in front of the same program line, so A ends up above B. That
    // lets the replacement below show whether a change in A's length disturbs what follows it.
    pvxAddEventWCode(&code, L.Language, pvxGetValueEvent, "A", "  first");
    // A nested block's indented end line does not end the handler.
    pvxAddEventWCode(&code, L.Language, pvxGetValueEvent, "B", std::string("  x\n  ") + L.End + "\n  y");
    // The body holds the language's end word indented by two blanks. The handler runs on to the
    // end line that stands at the left margin, so the whole body comes back.
    EXPECT_EQ(pvxGetEventCode(&code, L.Language, pvxGetValueEvent, "B"), std::string("  x\n  ") + L.End + "\n  y");

    // The body grows from one line to three, which shifts B down by two. A's end line is then at a
    // + 5: heading, begin and three body lines come before it.
    const int32_t end = pvxReplaceEvent(&code, L.Language, pvxGetValueEvent, "A", "  one\n  two\n  three");
    const int32_t a = pvxLocateEventHandler(&code, L.Language, "A", pvxGetValueEvent);
    EXPECT_EQ(end, a + 5);
    EXPECT_EQ(code[end], L.End);
    EXPECT_EQ(pvxGetEventCode(&code, L.Language, pvxGetValueEvent, "A"), "  one\n  two\n  three");
    EXPECT_EQ(pvxGetEventCode(&code, L.Language, pvxGetValueEvent, "B"), std::string("  x\n  ") + L.End + "\n  y");

    EXPECT_TRUE(pvxDeleteEvent(&code, L.Language, pvxGetValueEvent, "A"));
    EXPECT_EQ(pvxLocateEventHandler(&code, L.Language, "A", pvxGetValueEvent), -1);
    EXPECT_TRUE(pvxDeleteEvent(&code, L.Language, pvxGetValueEvent, "B"));
    // Equality with the first text also proves that deleting takes the blank separator along with
    // the handler; otherwise an empty line would be left behind by each deletion.
    EXPECT_EQ(Lines(code), original);

    // Missing handlers change nothing.
    EXPECT_FALSE(pvxDeleteEvent(&code, L.Language, pvxGetValueEvent, "A"));
    EXPECT_EQ(pvxReplaceEvent(&code, L.Language, pvxGetValueEvent, "A", "z"), -1);
    EXPECT_EQ(pvxGetEventCode(&code, L.Language, pvxGetValueEvent, "A"), "");
    EXPECT_EQ(Lines(code), original);
  }
}

TEST(CodeUtils, HandlerWithoutItsEndLineIsLeftAlone) {
  TStringList code;
  SetLines(&code, {"procedure P(var Result: Variant);", "begin", "  x;", "begin", "end."});
  // No line here reads end;, and the program's end. does not count as the handler's end. Deleting
  // or replacing up to it would take the main block too, so both calls refuse and report it by
  // false and -1.
  EXPECT_FALSE(pvxDeleteEvent(&code, "PascalScript", pvxGetValueEvent, "P"));
  EXPECT_EQ(pvxReplaceEvent(&code, "PascalScript", pvxGetValueEvent, "P", "y;"), -1);
  EXPECT_EQ(code.Count(), 5);
}
