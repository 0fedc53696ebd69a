/*
 * Checks the XML layer: items that carry a name, attributes, a value and child items, and
 * documents that read and write trees of them. An item keeps its attributes as one string, its
 * Text, which the typed getters and setters parse and edit in place. Most document tests go
 * through Save and Load, which use streams in memory. The later ones work on real files and cover
 * replacing a target, leaving marked subtrees out of memory and refusing input over a limit. Paths
 * on disk carry the process id and are removed at the end of each test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "foundation/pvxxml.h"
#include "rtl/sysutils.h"
#include "rtl/variant.h"

// A small enumeration of the test's own, declared the way the component set
// declares the ones its documents store.
PVX_ENUM(TTestShade, tsLight, tsMedium, tsDark)

namespace {

// Returns the exact bytes SaveToStream writes, so tests can compare whole documents, line breaks
// included.
std::string Save(TpvxXMLDocument& Doc) {
  TStringStream s;
  Doc.SaveToStream(&s);
  return s.DataString();
}

// Passing false makes the document read everything at once. It keeps no hold on the stream, which
// may therefore be a local that ends with this function.
void Load(TpvxXMLDocument& Doc, const std::string& Text) {
  TStringStream s(Text);
  Doc.LoadFromStream(&s, false);
}

// The header as SaveToStream writes it, line break included. Loading a document with standalone in
// its header reports it as not being the older version.
const std::string kHeader = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n";

// Restores the process-wide format settings a test changes.
struct SettingsGuard {
  // The copy is taken when the guard is constructed, so the guard must stand before the first
  // change. The destructor also runs when an ASSERT leaves the test early.
  TFormatSettings Saved = FormatSettings();
  ~SettingsGuard() { FormatSettings() = Saved; }
};

// The process id keeps test runs going on at the same time from using each other's files.
std::filesystem::path TempPath(const std::string& Name) {
  return std::filesystem::temp_directory_path() / ("pvxxml_" + std::to_string(::getpid()) + "_" + Name);
}

}  // namespace

TEST(XMLItem, SetPropAppendsReplacesInPlaceAndKeepsCallerSpelling) {
  TpvxXMLItem item;
  item.SetProp("Name", "a");
  EXPECT_EQ(item.Text(), "Name=\"a\"");
  item.SetProp("Caption", "b");
  EXPECT_EQ(item.Text(), "Name=\"a\" Caption=\"b\"");
  // The attribute is found without case and keeps its place, but takes the spelling of the latest
  // call.
  item.SetProp("NAME", "c");
  EXPECT_EQ(item.Text(), "NAME=\"c\" Caption=\"b\"");
  EXPECT_EQ(item.GetProp("name"), "c");
}

TEST(XMLItem, AttributeLookupNeedsBlankBeforeNameAndDoubleQuotes) {
  TpvxXMLItem item;
  item.SetText("username=\"x\" name=\"y\" other='z'");
  // Looking for "name" must not stop inside "username"; the blank before the name is what tells
  // them apart.
  EXPECT_EQ(item.GetProp("name"), "y");
  EXPECT_EQ(item.GetProp("username"), "x");
  EXPECT_FALSE(item.PropExists("other"));
  EXPECT_EQ(item.GetProp("other"), "");
  item.SetText("a=\"unterminated");
  // With the closing quote missing the attribute counts as present, yet its value reads as empty.
  EXPECT_TRUE(item.PropExists("a"));
  EXPECT_EQ(item.GetProp("a"), "");
}

TEST(XMLItem, EscapedValuesRoundTrip) {
  TpvxXMLItem item;
  item.SetProp("v", "a & b <c>");
  EXPECT_EQ(item.Text(), "v=\"a &#38; b &#60;c&#62;\"");
  EXPECT_EQ(item.GetProp("v"), "a & b <c>");
  item.SetProp("q", "say \"hi\"\r\n\tit's");
  // Line breaks are written as references because an XML reader turns a raw break inside an
  // attribute into a blank. Tabs and apostrophes are left as they are.
  EXPECT_NE(item.Text().find("say &#34;hi&#34;&#13;&#10;\tit's"), std::string::npos);
  EXPECT_EQ(item.GetProp("q"), "say \"hi\"\r\n\tit's");
  item.SetProp("u", "Grüße €");
  EXPECT_EQ(item.GetProp("u"), "Grüße €");
}

TEST(XMLItem, DeletePropCases) {
  TpvxXMLItem item;
  item.SetProp("a", "1");
  item.DeleteProp("A");
  EXPECT_EQ(item.Text(), "");
  item.SetProp("a", "1");
  item.SetProp("b", "2");
  item.DeleteProp("a");
  // Deleting a leading attribute takes the blank after it along, so the text does not start with a
  // blank.
  EXPECT_EQ(item.Text(), "b=\"2\"");
  item.SetProp("a", "1");
  item.DeleteProp("a");
  // Deleting the last attribute leaves the blank before it. The next SetProp uses that blank
  // instead of adding a second one, as the following check shows.
  EXPECT_EQ(item.Text(), "b=\"2\" ");
  item.SetProp("c", "3");
  EXPECT_EQ(item.Text(), "b=\"2\" c=\"3\"");
  item.DeleteProp("missing");
  EXPECT_EQ(item.Text(), "b=\"2\" c=\"3\"");
}

TEST(XMLEscape, StrToXMLAndBack) {
  // References already in the text are resolved before escaping, so "&quot;" gives "&#34;" and not
  // "&#38;quot;".
  EXPECT_EQ(pvStrToXML("&quot;"), "&#34;");
  EXPECT_EQ(pvXMLToStr("&#34;"), "\"");
  // Only known names are resolved; "&nbsp;" passes through unchanged, as do the references without
  // a semicolon further down.
  EXPECT_EQ(pvXMLToStr("&#65;&amp;&nbsp;"), "A&&nbsp;");
  // The text is gone through once: the "&" made from "&amp;" does not start a new reference with
  // the "lt;" after it.
  EXPECT_EQ(pvXMLToStr("&amp;lt;"), "&lt;");
  EXPECT_EQ(pvXMLToStr("a&"), "a&");
  EXPECT_EQ(pvXMLToStr("&#1234"), "&#1234");
  // Characters above 255 keep their code point.
  EXPECT_EQ(pvXMLToStr("&#8364;&#x41;&#252;&#128512;"), "€Aü\xF0\x9F\x98\x80");
  // A long text takes the same path as a short one.
  std::string longText(40, 'x');
  longText += "<&>\"";
  EXPECT_EQ(pvXMLToStr(pvStrToXML(longText)), longText);
}

TEST(XMLEscape, MalformedNumericReferencesRaise) {
  // The numbers sit at the edges of what is allowed: 1114112 is hex 110000, one past the last code
  // point, and 55296 is hex D800, the first surrogate. The others are zero, a negative number,
  // letters and an empty hex number.
  for (const char* bad : {"&#0;", "&#abc;", "&#1114112;", "&#55296;", "&#-5;", "&#x;"}) {
    EXPECT_THROW(pvXMLToStr(bad), EConvertError) << bad;
  }
  TpvxXMLItem item;
  // SetText takes the text unchecked; the bad reference comes to light only when the attribute is
  // read.
  item.SetText("a=\"&#0;\"");
  EXPECT_THROW(item.GetProp("a"), EConvertError);
}

TEST(XMLItem, TypedAttributes) {
  TpvxXMLItem item;
  item.SetIntProp("i", -42);
  EXPECT_EQ(item.GetProp("i"), "-42");
  EXPECT_EQ(item.GetIntProp("i"), -42);
  EXPECT_EQ(item.GetIntProp("absent"), 0);
  item.SetProp("bad", "12x");
  // Text that is not wholly a number reads as 0, the same as an absent attribute, so callers who
  // must tell them apart need PropExists.
  EXPECT_EQ(item.GetIntProp("bad"), 0);
  item.SetBoolProp("t", true);
  item.SetBoolProp("f", false);
  // True is written as -1. Reading is wider: "true" in any case or a number other than zero
  // counts, so "2.5" is true while "yes" is false.
  EXPECT_EQ(item.GetProp("t"), "-1");
  EXPECT_EQ(item.GetProp("f"), "0");
  struct {
    const char* text;
    bool value;
  } bools[] = {{"-1", true}, {"1", true},      {"True", true}, {"TRUE", true},
               {"0", false}, {"False", false}, {"yes", false}, {"2.5", true}};
  for (auto& b : bools) {
    item.SetProp("b", b.text);
    EXPECT_EQ(item.GetBoolProp("b"), b.value) << b.text;
  }
  EXPECT_FALSE(item.GetBoolProp("absent"));
}

TEST(XMLItem, FloatsReadBackBitIdenticalAndLocaleIndependent) {
  SettingsGuard guard;
  // The list holds the extremes as well: 5e-324 is the smallest positive double, and negative zero
  // and both infinities must come back too.
  const double values[] = {0.1,
                           1.0 / 3.0,
                           -2.5e-300,
                           123456789.123456789,
                           5e-324,
                           std::numeric_limits<double>::max(),
                           -0.0,
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  for (char sep : {'.', ','}) {
    FormatSettings().DecimalSeparator = sep;
    for (double v : values) {
      TpvxXMLItem item;
      item.SetFloatProp("x", v);
      EXPECT_EQ(item.GetProp("x").find(','), std::string::npos);
      const double back = item.GetFloatProp("x");
      // The bytes are compared because == would accept 0.0 in place of -0.0.
      EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0) << item.GetProp("x");
    }
  }
  // Documents of the older form carry the locale's separator.
  FormatSettings().DecimalSeparator = ',';
  TpvxXMLItem old;
  old.SetProp("x", "1,25");
  EXPECT_DOUBLE_EQ(old.GetFloatProp("x"), 1.25);
  // A point is still understood while the locale's separator is a comma, so both forms can be read
  // under one setting.
  old.SetProp("x", "1.5E20");
  EXPECT_DOUBLE_EQ(old.GetFloatProp("x"), 1.5e20);
  old.SetProp("x", "junk");
  EXPECT_EQ(old.GetFloatProp("x"), 0.0);
}

TEST(XMLItem, DateTimesAsIsoWithMilliseconds) {
  TpvxXMLItem item;
  // 2024-02-29 13:45:30.250
  const TDateTime v = 45351.0 + (13 * 3600 + 45 * 60 + 30.25) / 86400.0;
  item.SetDateProp("d", v);
  EXPECT_EQ(item.GetProp("d"), "2024-02-29T13:45:30.250");
  EXPECT_NEAR(item.GetDateProp("d"), v, 1e-9);
  item.SetDateProp("d", 0.0);
  EXPECT_EQ(item.GetProp("d"), "1899-12-30T00:00:00.000");
  // Before 1899-12-30 the time part counts away from zero.
  item.SetDateProp("d", -1.5);
  EXPECT_EQ(item.GetProp("d"), "1899-12-29T12:00:00.000");
  EXPECT_DOUBLE_EQ(item.GetDateProp("d"), -1.5);
  // Month 13 does not exist, and a date that cannot be read gives 0, like an absent attribute.
  item.SetProp("d", "2024-13-01T00:00:00");
  EXPECT_EQ(item.GetDateProp("d"), 0.0);
  EXPECT_EQ(item.GetDateProp("absent"), 0.0);
}

TEST(XMLItem, DateTimesInTheOlderLocaleFormRead) {
  SettingsGuard guard;
  FormatSettings() = TFormatSettings::Invariant();
  TpvxXMLItem item;
  item.SetProp("d", DateTimeToStr(45351.5));
  EXPECT_DOUBLE_EQ(item.GetDateProp("d"), 45351.5);
  // A locale with its own separators and order, as older documents carry it.
  TFormatSettings& fs = FormatSettings();
  // These settings turn the older form into "29.02.2024 18:30:00". The time is 18.5 of 24 hours,
  // and a text without a time gives the whole day number.
  fs.DecimalSeparator = ',';
  fs.DateSeparator = '.';
  fs.ShortDateFormat = "dd.mm.yyyy";
  fs.LongTimeFormat = "hh:nn:ss";
  item.SetProp("d", "29.02.2024 18:30:00");
  EXPECT_NEAR(item.GetDateProp("d"), 45351.0 + 18.5 / 24, 1e-9);
  item.SetProp("d", "29.02.2024");
  EXPECT_DOUBLE_EQ(item.GetDateProp("d"), 45351.0);
  // The ISO form reads the same under any locale.
  item.SetDateProp("d", 45351.75);
  EXPECT_DOUBLE_EQ(item.GetDateProp("d"), 45351.75);
}

TEST(XMLEscape, ValueToXML) {
  EXPECT_EQ(pvValueToXML(Variant(-12)), "-12");
  EXPECT_EQ(pvValueToXML(Variant::FromByte(200)), "200");
  // A single-precision value is written with the digits it needs as a float; widened to double
  // first, it would show digits beyond "0.1".
  EXPECT_EQ(pvValueToXML(Variant(0.1f)), "0.1");
  EXPECT_EQ(pvValueToXML(Variant(0.1 + 0.2)), "0.30000000000000004");
  // Currency holds ten-thousandths, so the raw number 12345 stands for 1.2345.
  EXPECT_EQ(pvValueToXML(Variant(Currency::FromRaw(12345))), "1.2345");
  EXPECT_EQ(pvValueToXML(VarFromDateTime(45351.5)), "2024-02-29T12:00:00.000");
  EXPECT_EQ(pvValueToXML(Variant("a<\"b\">")), "a&#60;&#34;b&#34;&#62;");
  // True is "1" here, unlike SetBoolProp, which writes "-1"; GetBoolProp reads either as true.
  EXPECT_EQ(pvValueToXML(Variant(true)), "1");
  EXPECT_EQ(pvValueToXML(Variant(false)), "0");
  EXPECT_EQ(pvValueToXML(Null()), "");
  EXPECT_EQ(pvValueToXML(Unassigned()), "");
  // A 64-bit integer variant gives empty text, just as Null does, although -12 above is written as
  // a number.
  EXPECT_EQ(pvValueToXML(Variant::FromInt64(5)), "");
}

TEST(XMLItem, Enumerations) {
  static const char* const names[] = {"fkText", "fkNumeric", "fkDateTime"};
  TpvxXMLItem item;
  // The setter takes an index into names and stores the name found there; the getter returns the
  // index, or -1 when no name fits or the attribute is absent.
  item.SetEnumProp("kind", 1, names, 3);
  EXPECT_EQ(item.GetProp("kind"), "fkNumeric");
  EXPECT_EQ(item.GetEnumProp("kind", names, 3), 1);
  item.SetProp("kind", "FKDATETIME");
  EXPECT_EQ(item.GetEnumProp("kind", names, 3), 2);
  item.SetProp("kind", "fkOther");
  EXPECT_EQ(item.GetEnumProp("kind", names, 3), -1);
  EXPECT_EQ(item.GetEnumProp("absent", names, 3), -1);
}

TEST(XMLItem, EnumerationAttributesOfDeclaredTypes) {
  struct Case {
    const char* Text;  // nullptr: the attribute is absent
    std::optional<TTestShade> Expected;
  };
  const Case cases[] = {
      {"tsLight", tsLight},
      {"tsDark", tsDark},
      {"TSMEDIUM", tsMedium},  // identifiers match without case
      {"tsdark", tsDark},
      {"&#116;sDark", tsDark},  // references resolve before the match
      {nullptr, std::nullopt},
      {"", std::nullopt},
      {"1", std::nullopt},  // documents store identifiers, not ordinals
      {"-1", std::nullopt},
      {"3", std::nullopt},
      {"255", std::nullopt},
      {"tsBright", std::nullopt},
      {"tsLigh", std::nullopt},
      {"tsLightx", std::nullopt},
      {" tsLight", std::nullopt},
      {"tsLight tsDark", std::nullopt},
      {"\xc3\xa9\x01<>", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text ? c.Text : "(absent)");
    TpvxXMLItem item;
    // A neighbouring attribute with a valid member shows that a missing or bad "shade" is not
    // answered from another attribute.
    item.SetProp("other", "tsDark");
    // The text is appended raw because SetProp would escape it, and "&#116;sDark" has to reach the
    // reader as a reference.
    if (c.Text) item.SetText(item.Text() + " shade=\"" + c.Text + "\"");
    EXPECT_EQ(pvxEnumProp<TTestShade>(&item, "shade"), c.Expected);
    EXPECT_EQ(pvxEnumProp<TTestShade>(&item, "SHADE"), c.Expected);  // attribute names without case
    // The fallback comes back exactly when nothing is named, whatever it is.
    for (TTestShade fallback : {tsLight, tsMedium, pvxNoEnumValue<TTestShade>()})
      EXPECT_EQ(pvxEnumPropOr(&item, "shade", fallback), c.Expected.value_or(fallback));
  }

  // A malformed reference raises as every attribute read does.
  TpvxXMLItem bad;
  bad.SetText("shade=\"&#0;\"");
  EXPECT_THROW(pvxEnumProp<TTestShade>(&bad, "shade"), EConvertError);
  EXPECT_THROW(pvxEnumPropOr(&bad, "shade", tsLight), EConvertError);

  // "No member" is -1 in the underlying type: outside the type, written back empty.
  static_assert(static_cast<uint8_t>(pvxNoEnumValue<TTestShade>()) == 0xFF);
  // With a signed 16-bit type the value stays -1, whereas seen as an unsigned byte above it is
  // 255.
  enum class TSignedKind : int16_t { A, B };
  static_assert(static_cast<int16_t>(pvxNoEnumValue<TSignedKind>()) == -1);
  EXPECT_FALSE(EnumIsValid<TTestShade>(pvxNoEnumValue<TTestShade>()));
  EXPECT_EQ(EnumToName(pvxNoEnumValue<TTestShade>()), "");
}

TEST(XMLItem, TreeOperations) {
  TpvxXMLItem a;
  EXPECT_EQ(a.Find("x"), -1);
  EXPECT_EQ(a.GetCount(), 0);
  TpvxXMLItem stranger;
  EXPECT_EQ(a.IndexOf(&stranger), -1);
  TpvxXMLItem* x = a.Add("x");
  TpvxXMLItem* y = a.Add("Y");
  EXPECT_EQ(a.Find("y"), 1);
  EXPECT_EQ(a.FindItem("X"), x);
  // FindItem adds the item when it is missing, so the count rises to 3. Find only looks, and
  // answers -1.
  TpvxXMLItem* z = a.FindItem("z");
  EXPECT_EQ(a.GetCount(), 3);
  EXPECT_EQ(z->Parent(), &a);
  EXPECT_THROW(a.GetItems(3), EListError);
  EXPECT_THROW(a.GetItems(-1), EListError);
  // Moving an item to another parent takes it out of the old one.
  TpvxXMLItem b;
  b.AddItem(y);
  EXPECT_EQ(a.GetCount(), 2);
  EXPECT_EQ(y->Parent(), &b);
  EXPECT_EQ(y->Root(), &b);
  // Re-adding a child moves it to the end; InsertItem places it.
  a.AddItem(x);
  EXPECT_EQ(a.IndexOf(x), 1);
  a.InsertItem(0, x);
  EXPECT_EQ(a.IndexOf(x), 0);
  // A child destroyed on its own leaves its parent's list.
  delete z;
  EXPECT_EQ(a.GetCount(), 1);
  // a is the parent of x, so putting it below x would close a loop in the tree; the call raises
  // instead.
  EXPECT_THROW(x->AddItem(&a), EInvalidOperation);
  // The offset needs more than 32 bits: cut down to 32, this value would come back as 7.
  a.SetOffset((int64_t{5} << 32) + 7);
  EXPECT_EQ(a.GetOffset(), (int64_t{5} << 32) + 7);
}

TEST(XMLDocument, IndentedAndPlainTextForms) {
  TpvxXMLDocument doc;
  doc.Root()->SetName("root");
  doc.Root()->SetProp("a", "1");
  doc.Root()->Add("child");
  doc.SetAutoIndent(true);
  // Indenting puts two blanks before each level and CR LF after each line, the last one included.
  // An item with neither children nor value is written in the short form.
  EXPECT_EQ(Save(doc), kHeader + "<root a=\"1\">\r\n  <child/>\r\n</root>\r\n");
  doc.SetAutoIndent(false);
  EXPECT_EQ(Save(doc), kHeader + "<root a=\"1\"><child/></root>");
}

TEST(XMLDocument, ValuesAndEmptyElements) {
  TpvxXMLDocument doc;
  Load(doc, kHeader + "<r><v>12</v><w>  padded  </w><x>a\r\nb</x><e/><f k=\"1\" /></r>");
  TpvxXMLItem* r = doc.Root();
  ASSERT_EQ(r->GetCount(), 5);
  EXPECT_EQ(r->GetItems(0)->Value(), "12");
  // Blanks around a value are trimmed, and the line break inside the next value is dropped, which
  // joins "a" and "b" to "ab".
  EXPECT_EQ(r->GetItems(1)->Value(), "padded");
  EXPECT_EQ(r->GetItems(2)->Value(), "ab");
  EXPECT_EQ(r->GetItems(3)->Name(), "e");
  EXPECT_EQ(r->GetItems(3)->Text(), "");
  EXPECT_EQ(r->GetItems(4)->Name(), "f");
  EXPECT_EQ(r->GetItems(4)->GetProp("k"), "1");
  TpvxXMLDocument one;
  one.Root()->SetName("v");
  one.Root()->SetValue("12");
  EXPECT_EQ(Save(one), kHeader + "<v>12</v>");
}

TEST(XMLDocument, CommentsCaseAndHeaderVersion) {
  TpvxXMLDocument doc;
  // A comment may stand before the header and may hold "--" inside. The closing tag matches
  // without case, so "</a>" ends "<A>".
  Load(doc, "<!-- lead -->" + kHeader + "<!-- a -- b --><A><!--x--><b/></a>");
  EXPECT_FALSE(doc.OldVersion());
  ASSERT_EQ(doc.Root()->GetCount(), 1);
  EXPECT_EQ(doc.Root()->GetItems(0)->Name(), "b");
  // A UTF-8 byte order mark before the header is skipped. Loading into the same document replaces
  // the tree it held.
  Load(doc, "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><Resources/>");
  EXPECT_TRUE(doc.OldVersion());
  EXPECT_EQ(doc.Root()->Name(), "Resources");
}

TEST(XMLDocument, StreamLeftJustAfterTheRoot) {
  TpvxXMLDocument doc;
  doc.SetAutoIndent(true);
  doc.Root()->SetName("r");
  doc.Root()->Add("c");
  TStringStream s;
  doc.SaveToStream(&s);
  // The 2 taken off is the CR LF that the indented form writes after "</r>". Reading stops right
  // behind the root's closing tag, so other data may follow in the same stream.
  const int64_t docEnd = s.Size() - 2;  // before the final line break
  s.WriteBuffer("tail", 4);
  s.SetPosition(0);
  TpvxXMLDocument back;
  back.LoadFromStream(&s, false);
  EXPECT_EQ(s.Position(), docEnd);
}

TEST(XMLDocument, MalformedAndTruncatedInputsRaise) {
  const std::string full = kHeader + "<r a=\"1\"><b><c x=\"2\"/></b><d>v</d></r>";
  std::vector<std::string> cases = {
      "",
      "   ",
      "<root/>",
      kHeader,
      kHeader + "<a><b></a>",
      kHeader + "<a <b>",
      kHeader + "<a x=\"1\"",
      kHeader + "</a>",
      kHeader + "<a><>",
      kHeader + "<a><!-- open",
      kHeader + "<?xml",
      "<!-- only a comment -->",
      kHeader + "<a x=\"&#0;\"/>",
      kHeader + "<a><b x=\"1&#abc;\"/></a>",
      kHeader + "<a x=\"&#1114112;\"></a>",
  };
  // Every proper prefix of a valid document is cut off somewhere.
  for (size_t n = 0; n < full.size(); ++n) cases.push_back(full.substr(0, n));
  for (const std::string& text : cases) {
    TpvxXMLDocument doc;
    // A bad character reference also arrives as TpvxInvalidXMLException here, although reading
    // such an attribute from an item raises EConvertError.
    EXPECT_THROW(Load(doc, text), TpvxInvalidXMLException) << "input: " << text;
  }
  TpvxXMLDocument doc;
  EXPECT_NO_THROW(Load(doc, full));
  try {
    Load(doc, kHeader + "<a>");
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid file format");
  }
}

TEST(XMLDocument, RandomBytesNeverCrash) {
  // The fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 rng(12345);
  const std::string alphabet = "<>/!-\"= ab?x\r\n&#;";
  for (int round = 0; round < 2000; ++round) {
    // Odd rounds begin with a valid header, so their random part reaches the element reader
    // instead of failing at the start.
    std::string text = round % 2 ? kHeader : std::string();
    const int len = static_cast<int>(rng() % 60);
    for (int i = 0; i < len; ++i) text += alphabet[rng() % alphabet.size()];
    TpvxXMLDocument doc;
    // Only the format exception is allowed. Another kind escapes the handler and fails the test,
    // and a document that did load must also be saved without trouble.
    try {
      Load(doc, text);
      (void)Save(doc);
    } catch (const TpvxInvalidXMLException&) {
    }
  }
}

TEST(XMLDocument, DeepNestingDoesNotExhaustTheStack) {
  std::string text = kHeader;
  // None of the 200000 elements is closed, so the load must end in the format exception. Reading
  // them and freeing what was read both have to get through this depth without exhausting the
  // stack.
  const int depth = 200000;
  for (int i = 0; i < depth; ++i) text += "<a>";
  TpvxXMLDocument doc;
  EXPECT_THROW(Load(doc, text), TpvxInvalidXMLException);
}

TEST(XMLDocument, RoundTripThroughFilesAndXmllint) {
  TpvxXMLDocument doc;
  doc.SetAutoIndent(true);
  TpvxXMLItem* r = doc.Root();
  r->SetName("groups");
  r->SetIntProp("version", 2);
  r->SetDateProp("time", 45351.25);
  TpvxXMLItem* g = r->Add("group");
  g->SetProp("caption", "A <b> & \"c\" 'd'\r\nline €");
  g->SetFloatProp("value", 0.1 + 0.2);
  g->Add("empty");
  TpvxXMLItem* v = g->Add("val");
  v->SetValue("text");
  const auto path = TempPath("doc.xml");
  doc.SaveToFile(path.string());

  // The outside check runs only where xmllint is installed; elsewhere the test goes on without it.
  if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
    const std::string cmd = "xmllint --noout '" + path.string() + "' 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }

  TpvxXMLDocument back;
  {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    Load(back, ss.str());
  }
  EXPECT_EQ(back.Root()->Name(), "groups");
  ASSERT_EQ(back.Root()->GetCount(), 1);
  TpvxXMLItem* bg = back.Root()->GetItems(0);
  EXPECT_EQ(bg->GetProp("caption"), "A <b> & \"c\" 'd'\r\nline €");
  EXPECT_EQ(bg->GetFloatProp("value"), 0.1 + 0.2);
  EXPECT_EQ(bg->GetItems(1)->Value(), "text");
  back.SetAutoIndent(true);
  // Both documents must indent alike for this comparison, because the setting belongs to each
  // document and is not read from the file.
  EXPECT_EQ(Save(back), Save(doc));
  back.Clear();
  doc.Clear();
  std::filesystem::remove(path);
}

namespace {

std::string ReadWhole(const std::filesystem::path& P) {
  std::ifstream in(P, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Counts direct entries only, so a folder with files in it counts as one. The empty braces stand
// for the end iterator.
size_t EntriesIn(const std::filesystem::path& Dir) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(Dir), {}));
}

}  // namespace

TEST(XMLDocument, FailedSaveLeavesTheTargetAndNoTemporaryFile) {
  const auto dir = TempPath("savedir");
  std::filesystem::remove_all(dir);
  // The target name is made a folder with a file inside, which a rename cannot replace by a file.
  std::filesystem::create_directories(dir / "keep.xml");
  {
    std::ofstream out(dir / "keep.xml" / "inside", std::ios::binary);
    out << "old";
  }
  // A folder cannot be replaced by the new file, so the save fails.
  TpvxXMLDocument doc;
  doc.Root()->SetName("r");
  EXPECT_ANY_THROW(doc.SaveToFile((dir / "keep.xml").string()));
  EXPECT_EQ(ReadWhole(dir / "keep.xml" / "inside"), "old");
  // The one entry is the folder keep.xml itself, so a temporary file left over from the failed
  // save would make it two.
  EXPECT_EQ(EntriesIn(dir), 1u);
  std::filesystem::remove_all(dir);
}

// The temporary file is made exclusively under a fresh name, owner-only:
// a link planted at the old fixed name is not followed, and saves to one
// target from several threads never share a temporary file.
TEST(XMLDocument, SaveToFileFollowsNoPlantedLinkAndSavesDoNotCollide) {
  const auto dir = TempPath("linkdir");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const auto target = dir / "doc.xml", victim = dir / "victim.txt";
  {
    std::ofstream out(victim, std::ios::binary);
    out << "precious";
  }
  std::filesystem::create_symlink(victim, target.string() + ".tmp");
  TpvxXMLDocument doc;
  doc.Root()->SetName("r");
  doc.Root()->SetProp("a", "1");
  doc.SaveToFile(target.string());
  EXPECT_EQ(ReadWhole(victim), "precious");
  EXPECT_TRUE(std::filesystem::is_symlink(target.string() + ".tmp"));
  EXPECT_EQ(EntriesIn(dir), 3u);  // target, victim, the planted link
  // A new file's rights: read and write for all, less the umask.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With a umask of 022 this expects 0644. The umask can only be read by setting it, which is why
  // it is set to 0 and put back just above.
  EXPECT_EQ(std::filesystem::status(target).permissions(), static_cast<std::filesystem::perms>(0666 & ~mask));

  std::vector<std::thread> savers;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t)
    savers.emplace_back([&, t] {
      TpvxXMLDocument d;
      d.Root()->SetName("r");
      // Each thread saves a document of its own with the same number of items, so whichever save
      // lands last, a whole file holds 2000 of them.
      for (int i = 0; i < 2000; ++i) d.Root()->Add("item")->SetIntProp("t", t);
      // An exception leaving a thread's function would end the whole process, so failures are
      // counted here and checked after the join.
      try {
        for (int k = 0; k < 5; ++k) d.SaveToFile(target.string());
      } catch (...) {
        ++failures;
      }
    });
  for (auto& th : savers) th.join();
  EXPECT_EQ(failures.load(), 0);
  TpvxXMLDocument back;
  back.LoadFromFile(target.string());
  // A file mixed from several saves would fail to load or show another count.
  EXPECT_EQ(back.Root()->GetCount(), 2000);
  back.Clear();
  // Still target, victim and link: twenty further saves have left no temporary file behind.
  EXPECT_EQ(EntriesIn(dir), 3u);
  std::filesystem::remove_all(dir);
}

TEST(XMLDocument, PartialLoadingKeepsMarkedSubtreesOutOfMemory) {
  // ld="0" marks an element whose children stay out of memory when the document is loaded
  // partially.
  const std::string text = kHeader + "<r><big n=\"1\" ld=\"0\"><c i=\"1\"/><c i=\"2\"/></big><small/></r>";
  TStringStream* s = new TStringStream(text);
  TpvxXMLDocument doc;
  // The stream must live on because LoadItem and Save fetch the skipped children from it later.
  // That is why it is made with new and not deleted here.
  doc.LoadFromStream(s, true);  // the document owns the stream now
  TpvxXMLItem* big = doc.Root()->GetItems(0);
  EXPECT_EQ(big->GetCount(), 0);
  EXPECT_FALSE(big->Loaded());
  EXPECT_TRUE(big->Unloadable());
  // The ld mark is kept apart from the attributes, yet Save writes it again and copies the skipped
  // children, so the output equals the input.
  EXPECT_EQ(big->Text(), "n=\"1\"");
  EXPECT_EQ(Save(doc), text);
  doc.LoadItem(big);
  EXPECT_TRUE(big->Loaded());
  ASSERT_EQ(big->GetCount(), 2);
  EXPECT_EQ(big->GetItems(1)->GetProp("i"), "2");

  // Unloading into the document's own temporary file and writing it back.
  TpvxXMLDocument doc2;
  doc2.Root()->SetName("r");
  TpvxXMLItem* u = doc2.Root()->Add("u");
  u->SetProp("k", "v");
  // The mark has to be set before the text is saved for comparison, since it shows in the output.
  u->SetUnloadable(true);
  u->Add("leaf")->SetProp("x", "1");
  const std::string before = Save(doc2);
  const auto tempDir = TempPath("unloaded");
  std::filesystem::remove_all(tempDir);
  std::filesystem::create_directories(tempDir);
  // The folder must be named before the first UnloadItem, which creates the temporary file in it.
  doc2.SetTempDir(tempDir.string());
  doc2.UnloadItem(u);
  // The items' file is the owner's alone, whatever the umask.
  ASSERT_EQ(EntriesIn(tempDir), 1u);
  for (const auto& e : std::filesystem::directory_iterator(tempDir))
    EXPECT_EQ(e.status().permissions(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_FALSE(u->Loaded());
  // The children are gone from memory after unloading, so pointers to them must not be used again;
  // LoadItem builds new ones.
  EXPECT_EQ(u->GetCount(), 0);
  EXPECT_EQ(Save(doc2), before);
  doc2.LoadItem(u);
  ASSERT_EQ(u->GetCount(), 1);
  EXPECT_EQ(u->GetItems(0)->GetProp("x"), "1");
  doc2.Clear();
  // Clear also removes the temporary file, so the folder is empty again.
  EXPECT_EQ(EntriesIn(tempDir), 0u);
  std::filesystem::remove_all(tempDir);
}

TEST(XMLDocument, SavingOverThePartiallyLoadedFileKeepsUnloadedSubtrees) {
  const auto path = TempPath("partial.xml");
  {
    std::ofstream out(path, std::ios::binary);
    out << kHeader << "<r v=\"1\"><big n=\"1\" ld=\"0\"><c i=\"1\"/><c i=\"2\"/></big></r>";
  }
  TpvxXMLDocument doc;
  // LoadFromFile leaves marked subtrees out on its own; no second argument asks for it here.
  doc.LoadFromFile(path.string());
  TpvxXMLItem* big = doc.Root()->GetItems(0);
  EXPECT_FALSE(big->Loaded());
  doc.Root()->SetProp("v", "2");
  // The file being replaced is also where the unloaded children still lie, so they have to reach
  // the new file before the old one goes. Item pointers taken earlier belong to the old tree, so
  // big is fetched again below.
  doc.SaveToFile(path.string());
  // The document was reloaded from the new file, partially again.
  big = doc.Root()->GetItems(0);
  EXPECT_EQ(doc.Root()->GetProp("v"), "2");
  doc.LoadItem(big);
  ASSERT_EQ(big->GetCount(), 2);
  EXPECT_EQ(big->GetItems(1)->GetProp("i"), "2");
  doc.Clear();
  std::filesystem::remove(path);
}

// A read limit refuses a document whose text or items would pass it, in
// each place the reader gathers text, and reads a document inside it as
// without a limit (the text moved into the items, not copied).
TEST(XMLDocument, ReadLimitRefusesWhatWouldPassIt) {
  // The text of 64 KB is twice the smaller limit set below and far inside the larger one of 4 MB.
  const std::string big(64 * 1024, 'x');
  std::string many;
  // 4096 times "<a/>" is only 16 KB of text, under the 32 KB limit, so refusing it means that the
  // items themselves are counted too.
  for (int i = 0; i < 4096; ++i) many += "<a/>";
  const struct {
    const char* Name;
    std::string Body;
  } cases[] = {
      {"element text", "<r>" + big + "</r>"},    {"attribute text", "<r a=\"" + big + "\"/>"},
      {"tag name", "<r" + big + "/>"},           {"text before a tag", "<r>" + big + "<b/></r>"},
      {"empty elements", "<r>" + many + "</r>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TpvxXMLDocument doc;
    doc.SetReadLimit(32 * 1024);
    EXPECT_THROW(Load(doc, kHeader + c.Body), TpvxXMLTooLargeException);
    // The same document is used again, so a refused load must leave it fit for another one.
    doc.SetReadLimit(4 << 20);
    Load(doc, kHeader + c.Body);
    TpvxXMLDocument free;
    Load(free, kHeader + c.Body);
    EXPECT_EQ(Save(doc), Save(free));
  }
  TpvxXMLDocument doc;
  doc.SetReadLimit(4 << 20);
  // The blanks around the long text must be trimmed under a limit as well, and the attribute must
  // stay apart from the value.
  Load(doc, kHeader + "<r a=\"1\">  " + big + " </r>");
  EXPECT_EQ(doc.Root()->Value(), big);
  EXPECT_EQ(doc.Root()->Text(), "a=\"1\"");
}
