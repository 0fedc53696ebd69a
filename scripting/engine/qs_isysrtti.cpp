/*
 * Registers the built-in types, constants, variables and functions of scripts and carries out the
 * calls to them. The constructor hands the script one syntax string for each function and binds it
 * to one of seven handlers; a call arrives there with the function's name, which is compared with
 * upper-case literals to find the branch. Handlers read parameters by position, counted from 0,
 * through the caller's helper and write var parameters back at the same position. Functions that
 * build large texts measure them against the memory bound first, and long loops look at the time
 * bound as they go.
 */
#include "scripting/engine/qs_isysrtti.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

#include "rtl/allocbound.h"
#include "rtl/dateutils.h"
#include "rtl/exceptions.h"
#include "rtl/format.h"
#include "rtl/locale_compare.h"
#include "rtl/sysutils.h"
#include "scripting/engine/qs_itools.h"

// Empty until the host assigns it. SHOWMESSAGE tests it before the call, since calling an empty
// std::function throws.
std::function<void(const std::string&)> qsShowMessageHandler;

namespace {

// One generator for the whole process, made on first use. Its seed is fixed, so Random repeats the
// same series in each run until a script calls Randomize.
std::mt19937_64& RandomGenerator() {
  static std::mt19937_64 gen(0x5EEDu);
  return gen;
}

Variant Int64Value(int64_t V) { return Variant::FromInt64(V); }

std::string Text(const Variant& V) {
  // The copy of a long text counts against the memory bound before it is
  // made.
  if (V.VType() == varString) TVarAllocLimit::Check(static_cast<int64_t>(V.StrView().size()));
  return VarToStr(V);
}

// The text of a parameter without a copy when it is one already: long
// texts are read where they are.
class TTextArg {
public:
  // FView points into this object's own FValue or FHolder. A view taken from it is good only while
  // the object lives, and the object should be used where it was made: the view in a copy would
  // still point into the source.
  explicit TTextArg(Variant AValue) : FValue(std::move(AValue)) {
    if (FValue.VType() == varString) {
      FView = FValue.StrView();
    } else {
      // A value of another kind has no text to look at, so its text form is made once and kept
      // here for the view.
      FHolder = Text(FValue);
      FView = FHolder;
    }
  }
  std::string_view View() const { return FView; }
  size_t Size() const { return FView.size(); }

private:
  Variant FValue;
  std::string FHolder;
  std::string_view FView;
};

// Checks that ABytes more, made by a function from its inputs, fit the
// memory bound before they are made.
void CheckMade(size_t ABytes) { TVarAllocLimit::Check(static_cast<int64_t>(ABytes)); }

// Pos over a long text, a piece at a time, looking at the time bound in
// between: a search may cost the text's length times the substring's.
size_t FindInPieces(std::string_view s, std::string_view sub) {
  // The caller has to rule out an empty sub, whose length is a divisor below. Leaving early when
  // sub is the longer one also keeps the unsigned subtraction for last from wrapping round.
  if (sub.size() > s.size()) return std::string_view::npos;
  // Start positions per piece: about a million character comparisons.
  const size_t starts = std::max<size_t>(1, (size_t{1} << 20) / sub.size());
  const size_t last = s.size() - sub.size();
  // last is the final position at which sub still fits, so it is included. With a sub of 1024
  // bytes a piece has 1024 start positions; with one of over a million bytes the division gives 0
  // and the maximum makes it 1, so the loop still moves on.
  for (size_t from = 0; from <= last; from += starts) {
    TTimeLimit::Check();
    const size_t count = std::min(starts, last - from + 1);
    // Each piece reaches sub.size() - 1 bytes past its last start, so a match lying across two
    // pieces is found. With 1024 starts and a sub of 1024 bytes the first piece is 2047 bytes long
    // and the next begins at 1024.
    const size_t p = s.substr(from, count - 1 + sub.size()).find(sub);
    // find counts from the start of the piece, so from is added back. Pieces go left to right,
    // which makes the first hit the leftmost one.
    if (p != std::string_view::npos) return from + p;
  }
  return std::string_view::npos;
}

int32_t ToInt(const Variant& V) { return V.AsInteger(); }

}  // namespace

namespace {

TFormatArg FormatArgOf(const TqsVarRec& R) {
  switch (R.VType) {
    case vtInteger: return TFormatArg(static_cast<int64_t>(R.VInteger));
    case vtInt64: return TFormatArg(R.VInt64);
    case vtExtended: return TFormatArg(R.VExtended);
    // A boolean is passed as the integer 1 or 0, so an integer placeholder can print it.
    case vtBoolean: return TFormatArg(static_cast<int64_t>(R.VBoolean ? 1 : 0));
    case vtString:
    case vtAnsiString: return TFormatArg(R.VString);
    // A kind without a case becomes 0 instead of being dropped, so the arguments after it keep
    // their positions.
    default: return TFormatArg(static_cast<int64_t>(0));
  }
}

// What the arguments made of the array's elements take: an entry each and
// the heap text of each text longer than a short string's in-place room
// (at most 255 bytes are taken of a text).
int64_t FormatArgsBytes(const Variant& Args, int AHigh) {
  // A high bound of -1 gives 0 bytes here and the loop does not run.
  int64_t bytes = static_cast<int64_t>(sizeof(TFormatArg)) * (AHigh + 1);
  for (int i = 0; i <= AHigh; ++i) {
    // Looks at the clock at element 0, 65536, 131072 and so on, which keeps the cost of the check
    // small.
    if ((i & 0xFFFF) == 0) TTimeLimit::Check();
    const Variant e = Args.GetElement({i});
    // For other kinds this is an upper estimate: a UTF-16 unit takes at most three bytes in UTF-8.
    const size_t len = e.VType() == varString ? e.StrView().size() : 3 * e.OleView().size();
    // A text of 10 bytes adds nothing, one of 100 adds 132, and one of 1000 adds 287, as its
    // length is cut to 255 before the 32 are added.
    if (len > 15) bytes += static_cast<int64_t>(std::min<size_t>(len, 255)) + 32;
  }
  return bytes;
}

}  // namespace

std::string FormatV(const std::string& Fmt, const Variant& Args) {
  std::vector<TFormatArg> args;
  // Anything but an array leaves the list empty, and Format then runs with no arguments.
  if (VarIsArray(Args)) {
    const int high = VarArrayHighBound(Args, 1);
    // Counted against the memory bound before any is made; making them
    // looks at the time bound.
    CheckMade(static_cast<size_t>(FormatArgsBytes(Args, high)));
    // With a high bound of -1 the test gives 0; casting -1 to size_t before adding would rest on
    // wraparound.
    args.reserve(high + 1 > 0 ? static_cast<size_t>(high) + 1 : 0);
    for (int i = 0; i <= high; ++i) {
      if ((i & 0xFFFF) == 0) TTimeLimit::Check();
      args.push_back(FormatArgOf(VarRecOf(Args.GetElement({i}))));
    }
  }
  return Format(Fmt, args.data(), args.size(), FormatSettings());
}

TqsSysFunctions::TqsSysFunctions(TqsScript* AScript) : TqsRTTIModule(AScript) {
  TqsScript* s = AScript;
  // These names share one kind, so the kind alone cannot tell a Byte from a Longint. Types are
  // added before the constants, variables and syntax strings that refer to them by name.
  for (const char* n : {"Byte", "Word", "Integer", "Longint", "Cardinal", "TColor", "TAlphaColor"})
    s->AddType(n, qvtInt);
  s->AddType("Boolean", qvtBool);
  // Dates and times are floats to scripts, which is why the date functions below read their
  // parameters with AsDouble.
  for (const char* n : {"Real", "Single", "Double", "Extended", "Currency", "TDate", "TTime", "TDateTime"})
    s->AddType(n, qvtFloat);
  s->AddType("Char", qvtChar);
  s->AddType("String", qvtString);
  s->AddType("Variant", qvtVariant);
  s->AddType("Pointer", qvtVariant);
  s->AddType("Array", qvtArray);
  s->AddType("Constructor", qvtConstructor);

  s->AddConst("True", "Boolean", Variant(true));
  s->AddConst("False", "Boolean", Variant(false));
  // nil is the integer 0, a different value from Null in the next line.
  s->AddConst("nil", "Variant", Variant(0));
  s->AddConst("Null", "Variant", Null());
  // Gives scripts names for the numbers VarType returns and VarArrayCreate takes. Those two cast
  // straight from and to TVarType, so the values here have to agree with that enumeration.
  static const struct {
    const char* Name;
    int Value;
  } varCodes[] = {
      {"varEmpty", 0},    {"varNull", 1},     {"varSmallint", 2},    {"varInteger", 3},  {"varSingle", 4},
      {"varDouble", 5},   {"varCurrency", 6}, {"varDate", 7},        {"varOleStr", 8},   {"varDispatch", 9},
      {"varError", 10},   {"varBoolean", 11}, {"varVariant", 12},    {"varUnknown", 13}, {"varShortInt", 16},
      {"varByte", 17},    {"varWord", 18},    {"varLongWord", 19},   {"varInt64", 20},   {"varStrArg", 72},
      {"varString", 256}, {"varAny", 257},    {"varTypeMask", 4095}, {"varArray", 8192}, {"varByRef", 16384}};
  for (const auto& c : varCodes) s->AddConst(c.Name, "Integer", Variant(c.Value));

  s->Add("__StringHelper", new TqsStringHelper);
  s->Add("__ArrayHelper", new TqsArrayHelper("__ArrayHelper", -1, qvtVariant, ""));
  s->AddVariable("ExceptionClassName", "String", Variant(""));
  s->AddVariable("ExceptionMessage", "String", Variant(""));

  // Turns a handler number into a callback. The callbacks capture this by value and do not need h
  // once it is gone, but the module has to live for as long as the script may call them. Numbers
  // other than 1 to 6 go to CallMethod7.
  auto h = [this](int N) -> TqsCallMethodNewEvent {
    switch (N) {
      case 1:
        return [this](TObject* i, TqsClassInfo* c, const std::string& m, TqsMethodHelper* p) {
          return CallMethod1(i, c, m, p);
        };
      case 2:
        return [this](TObject* i, TqsClassInfo* c, const std::string& m, TqsMethodHelper* p) {
          return CallMethod2(i, c, m, p);
        };
      case 3:
        return [this](TObject* i, TqsClassInfo* c, const std::string& m, TqsMethodHelper* p) {
          return CallMethod3(i, c, m, p);
        };
      case 4:
        return [this](TObject* i, TqsClassInfo* c, const std::string& m, TqsMethodHelper* p) {
          return CallMethod4(i, c, m, p);
        };
      case 5:
        return [this](TObject* i, TqsClassInfo* c, const std::string& m, TqsMethodHelper* p) {
          return CallMethod5(i, c, m, p);
        };
      case 6:
        return [this](TObject* i, TqsClassInfo* c, const std::string& m, TqsMethodHelper* p) {
          return CallMethod6(i, c, m, p);
        };
      default:
        return [this](TObject* i, TqsClassInfo* c, const std::string& m, TqsMethodHelper* p) {
          return CallMethod7(i, c, m, p);
        };
    }
  };
  static const struct {
    const char* Syntax;
    int Cat;  // 0 conv, 1 date, 2 format, 3 math, 4 other, 5 string
    // Chosen separately from Cat: VarToStr is listed with the conversions (0) but goes to handler
    // 7. A new function needs a row here and a branch, with its name in upper case, in the handler
    // the row names.
    int Handler;
  } methods[] = {
      {"function IntToStr(i: Integer): String", 0, 1},
      {"function FloatToStr(e: Extended): String", 0, 1},
      {"function DateToStr(e: Extended): String", 0, 1},
      {"function TimeToStr(e: Extended): String", 0, 1},
      {"function DateTimeToStr(e: Extended): String", 0, 1},
      {"function BoolToStr(B: Boolean): string;", 0, 1},
      {"function VarToStr(v: Variant): String", 0, 7},
      {"function StrToInt(s: String): Integer", 0, 2},
      {"function StrToInt64(s: String): Int64", 0, 2},
      {"function StrToFloat(s: String): Extended", 0, 2},
      {"function StrToDate(s: String): Extended", 0, 2},
      {"function StrToTime(s: String): Extended", 0, 2},
      {"function StrToDateTime(s: String): Extended", 0, 2},
      {"function StrToBool(const S: string): Boolean;", 0, 2},
      {"function Format(Fmt: String; Args: array): String", 2, 3},
      {"function FormatFloat(Fmt: String; Value: Extended): String", 2, 3},
      {"function FormatDateTime(Fmt: String; DateTime: TDateTime): String", 2, 3},
      {"function FormatMaskText(EditMask: string; Value: string): string", 2, 3},
      {"function EncodeDate(Year, Month, Day: Word): TDateTime", 1, 4},
      {"procedure DecodeDate(Date: TDateTime; var Year, Month, Day: Word)", 1, 4},
      {"function EncodeTime(Hour, Min, Sec, MSec: Word): TDateTime", 1, 4},
      {"procedure DecodeTime(Time: TDateTime; var Hour, Min, Sec, MSec: Word)", 1, 4},
      {"function Date: TDateTime", 1, 4},
      {"function Time: TDateTime", 1, 4},
      {"function Now: TDateTime", 1, 4},
      {"function DayOfWeek(aDate: TDateTime): Integer", 1, 4},
      {"function IsLeapYear(Year: Word): Boolean", 1, 4},
      {"function DaysInMonth(nYear, nMonth: Integer): Integer", 1, 4},
      {"function Length(s: Variant): Integer", 5, 5},
      {"function Copy(s: String; from, count: Integer): String", 5, 5},
      {"function Pos(substr, s: String): Integer", 5, 5},
      {"procedure Delete(var s: String; from, count: Integer)", 5, 5},
      {"procedure DeleteStr(var s: String; from, count: Integer)", 5, 5},
      {"procedure Insert(s: String; var s2: String; pos: Integer)", 5, 5},
      {"function Uppercase(s: String): String", 5, 5},
      {"function Lowercase(s: String): String", 5, 5},
      {"function Trim(s: String): String", 5, 5},
      {"function NameCase(s: String): String", 5, 5},
      {"function CompareText(s, s1: String): Integer", 5, 5},
      {"function Chr(i: Integer): Char", 5, 5},
      {"function Ord(ch: Char): Integer", 5, 5},
      {"procedure SetLength(var S: Variant; L: Integer)", 5, 5},
      {"function Round(e: Extended): Integer", 3, 6},
      {"function Trunc(e: Extended): Integer", 3, 6},
      {"function Int(e: Extended): Integer", 3, 6},
      {"function Frac(X: Extended): Extended", 3, 6},
      {"function Sqrt(e: Extended): Extended", 3, 6},
      {"function Abs(e: Extended): Extended", 3, 6},
      {"function Sin(e: Extended): Extended", 3, 6},
      {"function Cos(e: Extended): Extended", 3, 6},
      {"function ArcTan(X: Extended): Extended", 3, 6},
      {"function Tan(X: Extended): Extended", 3, 6},
      {"function Exp(X: Extended): Extended", 3, 6},
      {"function Ln(X: Extended): Extended", 3, 6},
      {"function Pi: Extended", 3, 6},
      {"procedure Inc(var i: Integer; incr: Integer = 1)", 4, 7},
      {"procedure Dec(var i: Integer; decr: Integer = 1)", 4, 7},
      {"procedure RaiseException(Param: String)", 4, 7},
      {"procedure ShowMessage(Msg: Variant)", 4, 7},
      {"procedure Randomize", 4, 7},
      {"function Random: Extended", 4, 7},
      {"function ValidInt(cInt: String): Boolean", 4, 7},
      {"function ValidFloat(cFlt: String): Boolean", 4, 7},
      {"function ValidDate(cDate: String): Boolean", 4, 7},
      {"function ExtractFilePath(const FileName: string): string;", 4, 7},
      {"function VarArrayCreate(Bounds: Array; Typ: Integer): Variant", 4, 7},
      {"function VarType(V: Variant): Integer", 4, 7},
  };
  // The order has to follow the numbers explained at Cat, since Cat is the index: 0 picks FCatConv
  // and 5 picks FCatStr. The index is not checked, so a new category needs an entry here too.
  const std::string* cats[] = {&FCatConv, &FCatDate, &FCatFormat, &FCatMath, &FCatOther, &FCatStr};
  for (const auto& m : methods) s->AddMethod(m.Syntax, h(m.Handler), *cats[m.Cat], "");
}

// Conversions.
Variant TqsSysFunctions::CallMethod1(TObject*, TqsClassInfo*, const std::string& MethodName, TqsMethodHelper* Caller) {
  // Can be read before the name is known because the functions bound to this handler take exactly
  // one parameter.
  Variant p0 = Caller->GetVParam(0);
  // Read as 64 bits although the syntax says Integer, so a value from StrToInt64 keeps its upper
  // half.
  if (MethodName == "INTTOSTR") return Variant(IntToStr(p0.AsInt64()));
  if (MethodName == "FLOATTOSTR") return Variant(FloatToStr(p0.AsDouble()));
  if (MethodName == "DATETOSTR") return Variant(DateToStr(p0.AsDouble()));
  if (MethodName == "TIMETOSTR") return Variant(TimeToStr(p0.AsDouble()));
  if (MethodName == "DATETIMETOSTR") return Variant(DateTimeToStr(p0.AsDouble()));
  // The text is numeric, "-1" or "0", not the words True and False.
  if (MethodName == "BOOLTOSTR") return Variant(p0.AsBoolean() ? std::string("-1") : std::string("0"));
  return Variant();
}

Variant TqsSysFunctions::CallMethod2(TObject*, TqsClassInfo*, const std::string& MethodName, TqsMethodHelper* Caller) {
  // The functions of this handler each take one text, so it is fetched once, with its copy
  // measured by Text.
  std::string s = Text(Caller->GetVParam(0));
  // The result is narrowed to int here, whereas STRTOINT64 keeps the full width.
  if (MethodName == "STRTOINT") return Variant(static_cast<int>(StrToInt(s)));
  if (MethodName == "STRTOINT64") return Int64Value(StrToInt64(s));
  if (MethodName == "STRTOFLOAT") return Variant(StrToFloat(s));
  if (MethodName == "STRTODATE") return Variant(StrToDate(s));
  if (MethodName == "STRTOTIME") return Variant(StrToTime(s));
  if (MethodName == "STRTODATETIME") return Variant(StrToDateTime(s));
  if (MethodName == "STRTOBOOL") return Variant(StrToBool(s));
  return Variant();
}

// Formatting: always through the run-time library's own formatter.
Variant TqsSysFunctions::CallMethod3(TObject*, TqsClassInfo*, const std::string& MethodName, TqsMethodHelper* Caller) {
  // Text measures the copy of the format string; the argument list is measured inside FormatV.
  if (MethodName == "FORMAT") return Variant(FormatV(Text(Caller->GetVParam(0)), Caller->GetVParam(1)));
  if (MethodName == "FORMATFLOAT") {
    const std::string fmt = Text(Caller->GetVParam(0));
    // The picture's digits and text, and the value they become: about the
    // picture's size each.
    CheckMade(2 * fmt.size() + 64);
    return Variant(FormatFloat(fmt, Caller->GetVParam(1).AsDouble()));
  }
  if (MethodName == "FORMATDATETIME")
    return Variant(FormatDateTime(Text(Caller->GetVParam(0)), Caller->GetVParam(1).AsDouble()));
  return Variant();
}

// Dates and times.
Variant TqsSysFunctions::CallMethod4(TObject*, TqsClassInfo*, const std::string& MethodName, TqsMethodHelper* Caller) {
  if (MethodName == "ENCODEDATE")
    return Variant(EncodeDate(ToInt(Caller->GetVParam(0)), ToInt(Caller->GetVParam(1)), ToInt(Caller->GetVParam(2))));
  if (MethodName == "DECODEDATE") {
    uint16_t y, m, d;
    DecodeDate(Caller->GetVParam(0).AsDouble(), y, m, d);
    // Position 0 is the date that came in, so the three var parameters are 1 to 3. A procedure has
    // no result, hence the empty Variant returned afterwards.
    Caller->SetVParam(1, Variant(static_cast<int>(y)));
    Caller->SetVParam(2, Variant(static_cast<int>(m)));
    Caller->SetVParam(3, Variant(static_cast<int>(d)));
    return Variant();
  }
  if (MethodName == "ENCODETIME")
    return Variant(EncodeTime(ToInt(Caller->GetVParam(0)), ToInt(Caller->GetVParam(1)), ToInt(Caller->GetVParam(2)),
                              ToInt(Caller->GetVParam(3))));
  if (MethodName == "DECODETIME") {
    uint16_t h, n, s, ms;
    // Same pattern as DECODEDATE with four results, written to positions 1 to 4.
    DecodeTime(Caller->GetVParam(0).AsDouble(), h, n, s, ms);
    Caller->SetVParam(1, Variant(static_cast<int>(h)));
    Caller->SetVParam(2, Variant(static_cast<int>(n)));
    Caller->SetVParam(3, Variant(static_cast<int>(s)));
    Caller->SetVParam(4, Variant(static_cast<int>(ms)));
    return Variant();
  }
  // Date, Time and Now take no parameters, so these branches must not ask the caller for one.
  if (MethodName == "DATE") return Variant(Date());
  if (MethodName == "TIME") return Variant(Time());
  if (MethodName == "NOW") return Variant(Now());
  if (MethodName == "DAYOFWEEK") return Variant(DayOfWeek(Caller->GetVParam(0).AsDouble()));
  if (MethodName == "ISLEAPYEAR") return Variant(IsLeapYear(ToInt(Caller->GetVParam(0))));
  if (MethodName == "DAYSINMONTH") {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int y = ToInt(Caller->GetVParam(0)), m = ToInt(Caller->GetVParam(1));
    // There is no month outside 1 to 12 to look up.
    if (m < 1 || m > 12) throw EConvertError("Invalid month: " + std::to_string(m));
    // The table starts at January, so month m is entry m - 1. February 2024 gives 28 + 1 = 29,
    // February 2023 gives 28.
    return Variant(days[m - 1] + (m == 2 && IsLeapYear(y) ? 1 : 0));
  }
  return Variant();
}

// Strings (positions and lengths in bytes, the first byte at 1).
Variant TqsSysFunctions::CallMethod5(TObject*, TqsClassInfo*, const std::string& MethodName, TqsMethodHelper* Caller) {
  if (MethodName == "LENGTH") {
    Variant v = Caller->GetVParam(0);
    // Counts elements of the first dimension: bounds 0 and 4 give 5.
    if (VarIsArray(v)) return Variant(VarArrayHighBound(v, 1) - VarArrayLowBound(v, 1) + 1);
    // Other values are measured by their text form in bytes, so the number 1234 has length 4.
    return Variant(static_cast<int>(TTextArg(v).Size()));
  }
  if (MethodName == "COPY") {
    const TTextArg s(Caller->GetVParam(0));
    int64_t from = Caller->GetVParam(1).AsInt64(), count = Caller->GetVParam(2).AsInt64();
    // Moves the start but leaves count alone: Copy("abcdef", -2, 3) gives "abc".
    if (from < 1) from = 1;
    // A start past the end has to be caught here, because substr throws when its position lies
    // beyond the text.
    if (count <= 0 || from > static_cast<int64_t>(s.Size())) return Variant("");
    // substr cuts count to what is left, so Copy("abcdef", 5, 10) gives "ef".
    return Variant(s.View().substr(static_cast<size_t>(from - 1), static_cast<size_t>(count)));
  }
  if (MethodName == "POS") {
    const TTextArg sub(Caller->GetVParam(0)), s(Caller->GetVParam(1));
    // FindInPieces divides by the length of the substring, so an empty one is answered here as not
    // found.
    if (sub.Size() == 0) return Variant(0);
    const size_t p = FindInPieces(s.View(), sub.View());
    // Scripts count from 1, which leaves 0 free to mean not found: a match at offset 0 gives 1.
    return Variant(p == std::string::npos ? 0 : static_cast<int>(p) + 1);
  }
  if (MethodName == "DELETE" || MethodName == "DELETESTR") {
    const TTextArg s(Caller->GetVParam(0));
    int64_t from = Caller->GetVParam(1).AsInt64(), count = Caller->GetVParam(2).AsInt64();
    size_t cut = 0;
    // Unlike COPY, a start below 1 is not moved up: a start outside the text removes nothing. With
    // "abcdef", start 5 and count 10, cut is min(10, 6 - 5 + 1) = 2 and "abcd" remains.
    if (from >= 1 && from <= static_cast<int64_t>(s.Size()) && count > 0)
      cut = static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(s.Size()) - from + 1));
    const std::string_view text = s.View();
    // Stays 0 when nothing is cut, since from may then lie outside the text and substr would
    // throw. The two parts are then an empty one and the whole text.
    const size_t at = cut > 0 ? static_cast<size_t>(from - 1) : 0;
    // The new text is joined from views of the old one, and this is finished before SetVParam
    // replaces the parameter.
    Caller->SetVParam(0, VarStrOfParts({text.substr(0, at), text.substr(at + cut)}));
    return Variant();
  }
  if (MethodName == "INSERT") {
    const TTextArg s(Caller->GetVParam(0)), s2(Caller->GetVParam(1));
    int64_t pos = Caller->GetVParam(2).AsInt64();
    if (pos < 1) pos = 1;
    // One past the end is the last valid place and means append: inserting into "abc" at 9 becomes
    // 4, so at is 3 and the third part is empty.
    if (pos > static_cast<int64_t>(s2.Size()) + 1) pos = static_cast<int64_t>(s2.Size()) + 1;
    const std::string_view into = s2.View();
    const size_t at = static_cast<size_t>(pos - 1);
    Caller->SetVParam(1, VarStrOfParts({into.substr(0, at), s.View(), into.substr(at)}));
    return Variant();
  }
  // Both directions share the size check; the name is compared again below to choose the mapping.
  if (MethodName == "UPPERCASE" || MethodName == "LOWERCASE") {
    const TTextArg s(Caller->GetVParam(0));
    // The mapped text and the value it becomes, before either is made; the
    // mapping itself goes piece by piece within the time bound.
    CheckMade(2 * s.Size());
    return Variant(MethodName == "UPPERCASE" ? AnsiUpperCase(s.View()) : AnsiLowerCase(s.View()));
  }
  if (MethodName == "TRIM") {
    const TTextArg s(Caller->GetVParam(0));
    // A wide text: two bytes a character, converted through a copy.
    CheckMade(4 * s.Size());
    // TrimmedView gives a part of the argument's own text, so s has to live until the wide value
    // has been made from it.
    return Variant::FromOleStr(TrimmedView(s.View()));
  }
  if (MethodName == "NAMECASE") {
    const TTextArg arg(Caller->GetVParam(0));
    // Covers the lower-case text and the value made from it, before either exists.
    CheckMade(2 * arg.Size());
    const std::string_view s = arg.View();
    std::string r = AnsiLowerCase(s);
    // Case mapping may change byte lengths outside ASCII; only then the
    // lower-case text stays as it is.
    if (r.size() == s.size()) {
      // Takes the capital from the original byte at the start and after each space, so "john
      // SMITH" becomes "John Smith" and "jean-paul" becomes "Jean-paul". The cast to unsigned char
      // is needed because toupper is undefined for negative values other than EOF.
      for (size_t i = 0; i < s.size(); ++i)
        if (i == 0 || s[i - 1] == ' ') r[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    }
    return Variant(r);
  }
  // The two temporaries live until the whole return expression is done, so their views hold during
  // the comparison.
  if (MethodName == "COMPARETEXT")
    return Variant(AnsiCompareText(TTextArg(Caller->GetVParam(0)).View(), TTextArg(Caller->GetVParam(1)).View()));
  // Keeps the low eight bits, so the result is one byte: 321 gives 65, the letter A.
  if (MethodName == "CHR") return Variant(std::string(1, static_cast<char>(Caller->GetVParam(0).AsInt64() & 0xFF)));
  // The byte goes through unsigned char, so codes from 128 up come out as 128 to 255 instead of
  // negative.
  if (MethodName == "ORD") {
    const TTextArg arg(Caller->GetVParam(0));
    const std::string_view s = arg.View();
    // An empty text has no first byte: its code is 0.
    return Variant(s.empty() ? 0 : static_cast<int>(static_cast<unsigned char>(s[0])));
  }
  if (MethodName == "SETLENGTH") {
    Variant v = Caller->GetVParam(0);
    int32_t len = ToInt(Caller->GetVParam(1));
    if (len < 0) len = 0;
    // An empty or null variable counts as a text of length 0, so SetLength on one makes a text.
    if (VarIsStr(v) || v.IsEmptyOrNull()) {
      const TTextArg s(v);
      // kept is what survives of the old text, and the rest of len is passed on as the length
      // still to fill. "abc" set to 5 keeps 3 and passes 2; set to 2 it keeps 2 and passes 0.
      const size_t kept = std::min(s.Size(), static_cast<size_t>(len));
      Caller->SetVParam(0, VarStrOfParts({s.View().substr(0, kept)}, static_cast<size_t>(len) - kept));
    } else {
      // The call takes a high bound, not a count: length 5 is bound 4 and length 0 is bound -1. It
      // changes the local v, which is then written back.
      VarArrayRedim(v, len - 1);
      Caller->SetVParam(0, v);
    }
    return Variant();
  }
  return Variant();
}

namespace {

// A whole float outside the 64-bit range (or NaN) has no integer: converting
// it anyway is undefined, so the script gets the overflow error instead.
int64_t FloatToInt64(double Whole) {
  // Written as a negated range so that NaN, for which both comparisons are false, throws too. The
  // lower limit is itself a valid int64_t; the upper one is 2^63, one more than the largest, so it
  // is excluded.
  if (!(Whole >= -9223372036854775808.0 && Whole < 9223372036854775808.0)) throw EIntOverflow("Arithmetic overflow");
  return static_cast<int64_t>(Whole);
}

}  // namespace

// Mathematics.
Variant TqsSysFunctions::CallMethod6(TObject*, TqsClassInfo*, const std::string& MethodName, TqsMethodHelper* Caller) {
  // Answered before parameter 0 is read, because Pi has none.
  if (MethodName == "PI") return Variant(M_PI);
  double x = Caller->GetVParam(0).AsDouble();
  // nearbyint follows the current rounding mode, by default halves to even: 2.5 gives 2 and 3.5
  // gives 4.
  if (MethodName == "ROUND") return Int64Value(FloatToInt64(std::nearbyint(x)));
  // Cuts towards zero, so -2.7 gives -2.
  if (MethodName == "TRUNC") return Int64Value(FloatToInt64(std::trunc(x)));
  // The value stays a float, so large ones need no range check here, unlike ROUND and TRUNC.
  if (MethodName == "INT") return Variant(std::trunc(x));
  // The sign of x is kept: -2.5 gives -0.5.
  if (MethodName == "FRAC") return Variant(x - std::trunc(x));
  // Nothing from here down checks the argument: the root of a negative number is NaN and the
  // logarithm of 0 is minus infinity, and both reach the script as floats.
  if (MethodName == "SQRT") return Variant(std::sqrt(x));
  if (MethodName == "ABS") return Variant(std::fabs(x));
  if (MethodName == "SIN") return Variant(std::sin(x));
  if (MethodName == "COS") return Variant(std::cos(x));
  if (MethodName == "ARCTAN") return Variant(std::atan(x));
  if (MethodName == "TAN") return Variant(std::sin(x) / std::cos(x));
  if (MethodName == "EXP") return Variant(std::exp(x));
  if (MethodName == "LN") return Variant(std::log(x));
  return Variant();
}

// Everything else.
Variant TqsSysFunctions::CallMethod7(TObject*, TqsClassInfo*, const std::string& MethodName, TqsMethodHelper* Caller) {
  if (MethodName == "VARTOSTR") {
    Variant v = Caller->GetVParam(0);
    // A text is its own text: no copy.
    if (v.VType() == varString) return v;
    return Variant(VarToStr(v));
  }
  if (MethodName == "INC") {
    // Parameter 1 may be left out in the script; its default of 1 stands in the syntax string. The
    // sum uses Variant arithmetic, so the operands decide its kind.
    Caller->SetVParam(0, Caller->GetVParam(0) + Caller->GetVParam(1));
    return Variant();
  }
  if (MethodName == "DEC") {
    Caller->SetVParam(0, Caller->GetVParam(0) - Caller->GetVParam(1));
    return Variant();
  }
  // Leaves the handler as a C++ exception that carries the script's text as its message.
  if (MethodName == "RAISEEXCEPTION") throw Exception(Text(Caller->GetVParam(0)));
  if (MethodName == "SHOWMESSAGE") {
    // Without a handler the call does nothing, and the text is not even built.
    if (qsShowMessageHandler) qsShowMessageHandler(Text(Caller->GetVParam(0)));
    return Variant();
  }
  if (MethodName == "RANDOMIZE") {
    // Reseeds the shared generator from the clock, which affects later Random calls of other
    // scripts in the process as well.
    RandomGenerator().seed(static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    return Variant();
  }
  // The range includes 0 and excludes 1. The distribution is made anew for each call; the state
  // that moves on is in the generator.
  if (MethodName == "RANDOM") return Variant(std::uniform_real_distribution<double>(0.0, 1.0)(RandomGenerator()));
  if (MethodName == "VALIDINT") {
    int32_t v;
    // Only the success of the parse is returned; v is there because the function needs somewhere
    // to put the number.
    return Variant(TryStrToInt(Text(Caller->GetVParam(0)), v));
  }
  if (MethodName == "VALIDFLOAT") {
    double v;
    return Variant(TryStrToFloat(Text(Caller->GetVParam(0)), v));
  }
  if (MethodName == "VALIDDATE") {
    Variant p = Caller->GetVParam(0);
    TDateTime d;
    // A date value is turned into date text first, so both kinds go through the same parse. An
    // Exception raised on the way means not valid and gives False instead of reaching the script.
    try {
      std::string s = p.VType() == varDate ? DateToStr(p.AsDateTime()) : Text(p);
      return Variant(TryStrToDate(s, d));
    } catch (const Exception&) {
      return Variant(false);
    }
  }
  if (MethodName == "EXTRACTFILEPATH") {
    const TTextArg arg(Caller->GetVParam(0));
    const std::string_view s = arg.View();
    // The slash stays in the result: for "/a/b.txt" p is 2 and the path is "/a/". Without a slash
    // the result is empty.
    size_t p = s.find_last_of('/');
    CheckMade(4 * (p == std::string::npos ? 0 : p + 1));
    return Variant::FromOleStr(s.substr(0, p == std::string::npos ? 0 : p + 1));
  }
  if (MethodName == "VARARRAYCREATE") {
    Variant b = Caller->GetVParam(0);
    std::vector<int> bounds;
    // A value that is not an array leaves bounds empty. The elements are read from index 0 and
    // passed on in their order.
    if (VarIsArray(b))
      for (int i = 0; i <= VarArrayHighBound(b, 1); ++i)
        bounds.push_back(static_cast<int>(b.GetElement({i}).AsInt64()));
    return VarArrayCreate(bounds, static_cast<TVarType>(ToInt(Caller->GetVParam(1))));
  }
  // The bare type number, for comparing with the var constants the constructor registers.
  if (MethodName == "VARTYPE") return Variant(static_cast<int>(Caller->GetVParam(0).VType()));
  return Variant();
}

namespace {
// Pairs the module's name with a function that makes an instance for a given script. The instance
// comes from new, so whoever calls it takes on its lifetime.
const TqsRTTIModuleClass kSysFunctions{"TqsSysFunctions", [](TqsScript* S) { return new TqsSysFunctions(S); }};
}  // namespace

// The object is static, so the pointer stays good while the program runs and must not be deleted.
const TqsRTTIModuleClass* qsSysFunctionsClass() { return &kSysFunctions; }
