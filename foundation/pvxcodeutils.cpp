/*
 * Finds and edits event handlers in script lines by comparing text with templates. TemplateText
 * fetches a template, registering the built-in ones when it is missing, and GetLangParam and
 * GetEventParams cut the wanted piece out of it. Adding goes through pvxLocateMainProc to
 * InsertHandler, while deleting, replacing and reading share LocateHandlerSpan, so they agree on
 * where a handler's body starts and ends. The line indexes passed between these routines hold only
 * until Code is next edited.
 */
#include "foundation/pvxcodeutils.h"

#include <string_view>

#include "foundation/pvxres.h"
#include "rtl/exceptions.h"
#include "rtl/locale_compare.h"
#include "rtl/stringlist.h"
#include "rtl/sysutils.h"

namespace {

struct TCodeTemplate {
  const char* Name;
  const char* Text;
};

// In a language entry "end" must stand before "lastend", because GetLangParam looks only at the
// first match of a name. An empty "lastend" marks a language without a main block.
const TCodeTemplate cCodeTemplates[] = {
    {"PascalScript", "proc=\"procedure\" begin=\"begin\" end=\"end;\" lastend=\"end.\""},
    {"C++Script", "proc=\"void\" begin=\"{\" end=\"}\" lastend=\"}\""},
    {"BasicScript", "proc=\"sub\" begin=\"\" end=\"end sub\" lastend=\"\""},
    {"JScript", "proc=\"function\" begin=\"{\" end=\"}\" lastend=\"\""},
    {"TpvxGetValue",
     "PascalScript=(var Result: Variant);\r\nC++Script=(Variant &Result)\r\nBasicScript=(Result)\r\n"
     "JScript=(Result)"},
    {"TpvxGetValue2",
     "PascalScript=(var Result: Variant; const Final: Boolean);\r\nC++Script=(Variant &Result, bool Final)\r\n"
     "BasicScript=(Result, Final)\r\nJScript=(Result, Final)"},
};

// The template text of that name; empty when the text tables hold none.
std::string TemplateText(const std::string& Name) {
  TpvxResources* res = pvxResources();
  if (!res->Exists(Name)) {
    for (const TCodeTemplate& t : cCodeTemplates)
      if (AnsiSameText(t.Name, Name)) {
        // Registered once per text table; a replaced table starts without them.
        pvxAddCodeRes();
        break;
      }
  }
  std::string text = res->Get(Name);
  // A text that merely repeats the name asked for counts as no template.
  return text == Name ? std::string() : text;
}

bool StartsWithText(const std::string& Line, const std::string& Prefix) {
  return Line.size() >= Prefix.size() && AnsiSameText(std::string_view(Line).substr(0, Prefix.size()), Prefix);
}

// Ignores case. An empty Part is found in every line, so callers must rule that out before using
// it as a search condition.
bool ContainsText(const std::string& Line, const std::string& Part) {
  return AnsiUpperCase(Line).find(AnsiUpperCase(Part)) != std::string::npos;
}

std::string TrimRight(const std::string& S) {
  size_t n = S.size();
  while (n > 0 && static_cast<unsigned char>(S[n - 1]) <= ' ') --n;
  return S.substr(0, n);
}

// Where one handler stands: its heading, the first body line and its end
// line; Heading is -1 when it is not there.
struct THandlerSpan {
  int32_t Heading = -1;
  int32_t Body = -1;
  int32_t End = -1;
};

// The end line is the first line after the heading that is the language's
// end text written at the start of the line, as handlers are inserted; an
// indented one belongs to a block inside the body.
THandlerSpan LocateHandlerSpan(TStrings* Code, const std::string& Language, const std::string& EventType,
                               const std::string& EventName) {
  THandlerSpan span;
  const int32_t h = pvxLocateEventHandler(Code, Language, EventName, EventType);
  const std::string endText = GetLangParam(Language, "end");
  if (h < 0 || endText.empty()) return span;
  const std::string beginText = GetLangParam(Language, "begin");
  int32_t body = h + 1;
  // Where the begin text is empty, as in BasicScript, this skips the empty line that InsertHandler
  // wrote in its place.
  if (body < Code->Count() && AnsiSameText(TrimmedView((*Code)[body]), beginText)) ++body;
  for (int32_t i = body; i < Code->Count(); ++i)
    if (AnsiSameText(TrimRight((*Code)[i]), endText)) {
      // The span is filled only once the end line is found, so callers need to test Heading alone.
      span.Heading = h;
      span.Body = body;
      span.End = i;
      return span;
    }
  return span;
}

int32_t InsertHandler(TStrings* Code, const std::string& Language, const std::string& EventType,
                      const std::string& EventName, const TStrings* Body) {
  const int32_t m = pvxLocateMainProc(Code, Language);
  if (m < 0) throw Exception(pvxResources()->Get("dsCantFindProc"));
  // Inserting at the main block's first line pushes that block down. With m = 5 and no body, the
  // heading goes to 5, begin to 6, an empty line to 7, end to 8 (the answer) and a separating
  // empty line to 9; the main block then starts at 10.
  int32_t at = m;
  Code->Insert(at++, GetLangParam(Language, "proc") + " " + EventName + GetEventParams(EventType, Language));
  Code->Insert(at++, GetLangParam(Language, "begin"));
  // No body at all gives one empty line to type in; a body of zero lines puts the end line
  // straight after begin.
  if (Body == nullptr)
    Code->Insert(at++, "");
  else
    for (int i = 0; i < Body->Count(); ++i) Code->Insert(at++, (*Body)[i]);
  const int32_t endLine = at;
  Code->Insert(at++, GetLangParam(Language, "end"));
  Code->Insert(at, "");
  return endLine;
}

}  // namespace

void pvxAddCodeRes() {
  TpvxResources* res = pvxResources();
  for (const TCodeTemplate& t : cCodeTemplates) res->Add(t.Name, t.Text);
}

std::string GetLangParam(const std::string& Language, const std::string& Param) {
  const std::string text = TemplateText(Language);
  if (text.empty()) return {};
  // Positions found in the upper-cased copy are used in text itself, so upper-casing must keep the
  // byte length.
  const std::string upper = AnsiUpperCase(text);
  const size_t p = upper.find(AnsiUpperCase(Param) + "=\"");
  // The character before the name must be a space, otherwise "end" could match the tail of
  // "lastend". For PascalScript, "end" yields "end;" and "lastend" yields "end.".
  if (p == std::string::npos || (p > 0 && text[p - 1] != ' ')) return {};
  const size_t start = p + Param.size() + 2;
  const size_t stop = text.find('"', start);
  return text.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
}

std::string GetEventParams(const std::string& EventType, const std::string& Language) {
  const std::string text = TemplateText(EventType);
  if (text.empty()) return {};
  TStringList lines;
  lines.SetText(text);
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string line = lines[i];
    const size_t eq = line.find('=');
    // Only the first "=" splits the line: "JScript=(Result)" gives "(Result)" for the language
    // JScript. The rest is returned untrimmed.
    if (eq != std::string::npos && AnsiSameText(std::string_view(line).substr(0, eq), Language))
      return line.substr(eq + 1);
  }
  return {};
}

void pvxGetEventHandlersList(TStrings* Code, const std::string& Language, const std::string& EventType,
                             TStrings* List) {
  // List is emptied before Code is read, so the two must be different objects.
  List->Clear();
  const std::string params = GetEventParams(EventType, Language);
  const std::string word = GetLangParam(Language, "proc");
  if (params.empty() || word.empty()) return;
  for (int i = 0; i < Code->Count(); ++i) {
    const std::string line = (*Code)[i];
    if (!StartsWithText(line, word)) continue;
    const std::string rest = line.substr(word.size());
    const size_t paren = rest.find('(');
    if (paren == std::string::npos) continue;
    // For "procedure Foo(var Result: Variant);" the tail is "(var Result: Variant);" and the name
    // is "Foo". The tail must equal the whole parameter list, so a heading with anything more on
    // its line, such as an opening brace, is not listed.
    std::string tail(TrimmedView(std::string_view(rest).substr(paren)));
    if (tail.size() > 255) tail.resize(255);
    if (AnsiSameText(tail, params)) List->Add(std::string(TrimmedView(std::string_view(rest).substr(0, paren))));
  }
}

int32_t pvxLocateEventHandler(TStrings* Code, const std::string& Language, const std::string& EventName,
                              const std::string& EventType) {
  const std::string params = GetEventParams(EventType, Language);
  const std::string word = GetLangParam(Language, "proc");
  if (params.empty() || word.empty()) return -1;
  // The parenthesis belongs to the search text so that a handler "Get" is not found at "GetAll(".
  // It is put back in front of the remainder below, since the parameter list starts with it.
  const std::string heading = word + " " + EventName + "(";
  for (int i = 0; i < Code->Count(); ++i) {
    const std::string line = (*Code)[i];
    if (StartsWithText(line, heading) && AnsiSameText(TrimmedView("(" + line.substr(heading.size())), params)) return i;
  }
  return -1;
}

int32_t pvxLocateMainProc(TStrings* Code, const std::string& Language) {
  const std::string beginText = GetLangParam(Language, "begin");
  const std::string lastEnd = GetLangParam(Language, "lastend");
  const std::string endText = GetLangParam(Language, "end");
  const int32_t last = Code->Count() - 1;
  if (lastEnd.empty()) return last;
  int32_t i = last;
  while (i >= 0 && !ContainsText((*Code)[i], lastEnd)) --i;
  if (i <= 0) return -1;
  // Match begin and end lines upward until the main block's begin closes
  // the count.
  int32_t depth = 1;
  for (--i; i >= 0; --i) {
    const std::string line = (*Code)[i];
    // Each text counts at most once per line, wherever it stands in it. A line holding both, such
    // as "} else {", leaves the depth as it was.
    if (ContainsText(line, endText)) ++depth;
    if (ContainsText(line, beginText)) --depth;
    if (depth == 0) return i;
  }
  // No line balanced the count, so new handlers go to the very top.
  return 0;
}

int32_t pvxAddEvent(TStrings* Code, const std::string& Language, const std::string& EventType,
                    const std::string& EventName) {
  return InsertHandler(Code, Language, EventType, EventName, nullptr);
}

int32_t pvxAddEventWCode(TStrings* Code, const std::string& Language, const std::string& EventType,
                         const std::string& EventName, const std::string& EventCode) {
  TStringList body;
  body.SetText(EventCode);
  return InsertHandler(Code, Language, EventType, EventName, &body);
}

bool pvxDeleteEvent(TStrings* Code, const std::string& Language, const std::string& EventType,
                    const std::string& EventName) {
  const THandlerSpan span = LocateHandlerSpan(Code, Language, EventType, EventName);
  if (span.Heading < 0) return false;
  int32_t stop = span.End;
  // Takes along the separating empty line that InsertHandler added, so adding and then deleting a
  // handler leaves no gap behind.
  if (stop + 1 < Code->Count() && TrimmedView((*Code)[stop + 1]).empty()) ++stop;
  WithUpdate(Code, [&] {
    // Deleting from the bottom up keeps the indexes of the lines still to go valid.
    for (int32_t i = stop; i >= span.Heading; --i) Code->Delete(i);
  });
  return true;
}

int32_t pvxReplaceEvent(TStrings* Code, const std::string& Language, const std::string& EventType,
                        const std::string& EventName, const std::string& EventCode) {
  const THandlerSpan span = LocateHandlerSpan(Code, Language, EventType, EventName);
  if (span.Heading < 0) return -1;
  TStringList body;
  body.SetText(EventCode);
  WithUpdate(Code, [&] {
    for (int32_t i = span.End - 1; i >= span.Body; --i) Code->Delete(i);
    for (int i = 0; i < body.Count(); ++i) Code->Insert(span.Body + i, body[i]);
  });
  return span.Body + body.Count();
}

std::string pvxGetEventCode(TStrings* Code, const std::string& Language, const std::string& EventType,
                            const std::string& EventName) {
  const THandlerSpan span = LocateHandlerSpan(Code, Language, EventType, EventName);
  std::string text;
  for (int32_t i = span.Body; span.Heading >= 0 && i < span.End; ++i) {
    // Breaks go between lines only, so a body of one empty line reads the same as no body.
    if (i > span.Body) text += "\n";
    text += (*Code)[i];
  }
  return text;
}

void pvxEmptyCode(TStrings* Code, const std::string& Language) {
  const std::string lastEnd = GetLangParam(Language, "lastend");
  WithUpdate(Code, [&] {
    // Cleared before the test, so a language without a main block ends up with no lines at all.
    Code->Clear();
    if (lastEnd.empty()) return;
    Code->Add(GetLangParam(Language, "begin"));
    Code->Add("");
    Code->Add(lastEnd);
  });
}
