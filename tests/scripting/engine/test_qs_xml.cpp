#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "rtl/exceptions.h"
#include "rtl/streams.h"
#include "scripting/engine/qs_xml.h"

namespace {

std::string Save(TqsXMLDocument& doc) {
  TStringStream s;
  doc.SaveToStream(&s);
  return s.DataString();
}

void Load(TqsXMLDocument& doc, const std::string& text) {
  TStringStream s(text);
  doc.LoadFromStream(&s);
}

TqsXMLDocument* ProgramDoc() {
  auto* doc = new TqsXMLDocument;
  doc->Root()->Name = "program";
  TqsXMLItem* v = doc->Root()->Add();
  v->Name = "var";
  v->Text = "text=\"x\"";
  return doc;
}

}  // namespace

TEST(QsXml, WritesOneLineWithoutIndent) {
  std::unique_ptr<TqsXMLDocument> doc(ProgramDoc());
  EXPECT_EQ(Save(*doc), "<?xml version=\"1.0\"?><program><var text=\"x\"/></program>");
}

TEST(QsXml, WritesIndentedLinesWithCrLf) {
  std::unique_ptr<TqsXMLDocument> doc(ProgramDoc());
  doc->AutoIndent = true;
  EXPECT_EQ(Save(*doc), "<?xml version=\"1.0\"?>\r\n<program>\r\n  <var text=\"x\"/>\r\n</program>\r\n");
}

TEST(QsXml, EscapingTable) {
  struct Case {
    const char* in;
    const char* out;
  } toXml[] = {
      {"a&b", "a&b"},
      {"&quot;", "&#34;"},
      {"a\"b", "a&#34;b"},
      {"<\n\r>", "&#60;&#10;&#13;&#62;"},
      {"it's\t\xC3\xA9", "it's\t\xC3\xA9"},
      {"&#65;", "&#65;"},
  };
  for (auto& c : toXml) EXPECT_EQ(StrToXML(c.in), c.out) << c.in;

  struct Case fromXml[] = {
      {"&#38;", "&"},  {"x&amp;y", "x&amp;y"}, {"&quot;q&quot;", "\"q\""}, {"&#65;", "A"},
      {"&#$41;", "A"}, {"a&#", "a&#"},         {"&#12", "&#12"},           {"&#321;", "A"},  // low 8 bits of 321
  };
  for (auto& c : fromXml) EXPECT_EQ(XMLToStr(c.in), c.out) << c.in;

  // Round trip of every byte value.
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(XMLToStr(StrToXML(all)), all);
  EXPECT_THROW(XMLToStr("&#zz;"), EConvertError);
}

TEST(QsXml, AttributeAccess) {
  TqsXMLItem item;
  item.SetProp("text", "a\"b");
  EXPECT_EQ(item.Text, "text=\"a&#34;b\"");
  EXPECT_EQ(item.GetProp("TEXT"), "a\"b");
  EXPECT_TRUE(item.PropExists("Text"));

  item.Text = "a=\"1\" b=\"2\"";
  item.SetProp("a", "3");
  EXPECT_EQ(item.Text, "a=\"3\" b=\"2\"");
  item.SetProp("c", "4");
  EXPECT_EQ(item.Text, "a=\"3\" b=\"2\" c=\"4\"");

  item.Text = "text=\"1\"";
  EXPECT_FALSE(item.PropExists("ext"));
  EXPECT_EQ(item.GetProp("ext"), "");
  item.Text = "v=\"unterminated";
  EXPECT_EQ(item.GetProp("v"), "");
  item.SetProp("v", "ok");
  EXPECT_EQ(item.Text, "v=\"ok\"");
}

TEST(QsXml, TreeOperations) {
  TqsXMLItem root;
  TqsXMLItem* types = root.FindItem("types");
  EXPECT_EQ(root.Count(), 1);
  EXPECT_EQ(types->Name, "types");
  EXPECT_EQ(root.FindItem("TYPES"), types);
  EXPECT_EQ(root.Find("Types"), 0);

  TqsXMLItem other;
  TqsXMLItem* a = other.Add();
  a->Name = "a";
  root.AddItem(a);  // moves it
  EXPECT_EQ(other.Count(), 0);
  EXPECT_EQ(a->Parent(), &root);
  EXPECT_EQ(a->Root(), &root);

  auto* b = new TqsXMLItem;
  b->Name = "b";
  root.InsertItem(0, b);
  EXPECT_EQ(root.Items(0), b);
  EXPECT_EQ(root.IndexOf(a), 2);
  EXPECT_THROW(root.Items(3), EListError);

  delete types;  // leaves the list
  EXPECT_EQ(root.Count(), 2);

  TqsXMLItem copy;
  a->Add()->Name = "deep";
  copy.Assign(&root);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.Items(1)->Items(0)->Name, "deep");
  copy.Assign(nullptr);
  EXPECT_EQ(copy.Count(), 0);

  a->SetParent(nullptr);  // detached: the former parent no longer frees it
  EXPECT_EQ(root.Count(), 1);
  delete a;
}

TEST(QsXml, ReadsElementsCommentsAndJunk) {
  TqsXMLDocument doc;
  Load(doc,
       "\xEF\xBB\xBFjunk<!-- lead --><?xml version=\"1.0\"?>\n<program a=\"1\"><!-- c > x -->"
       "<var text=\"x\"/>text is dropped<leaf/><b k=\"&#34;\"></B></program>");
  TqsXMLItem* r = doc.Root();
  EXPECT_EQ(r->Name, "program");
  EXPECT_EQ(r->Text, "a=\"1\"");
  ASSERT_EQ(r->Count(), 3);
  EXPECT_EQ(r->Items(0)->Name, "var");
  EXPECT_EQ(r->Items(0)->GetProp("text"), "x");
  EXPECT_EQ(r->Items(1)->Name, "leaf");
  EXPECT_EQ(r->Items(2)->GetProp("k"), "\"");
}

TEST(QsXml, RoundTripAndStreamPosition) {
  std::unique_ptr<TqsXMLDocument> doc(ProgramDoc());
  doc->Root()->Items(0)->SetProp("v", "line\r\nwith <tags> & \"quotes\"");
  std::string text = Save(*doc) + "TRAILER";
  TStringStream s(text);
  TqsXMLDocument back;
  back.LoadFromStream(&s);
  EXPECT_EQ(back.Root()->Items(0)->GetProp("v"), "line\r\nwith <tags> & \"quotes\"");
  char buf[7];
  ASSERT_EQ(s.Read(buf, 7), 7);
  EXPECT_EQ(std::string(buf, 7), "TRAILER");
}

TEST(QsXml, BadInput) {
  const char* bad[] = {
      "",                       // no header
      "<program/>",             // first tag is no header
      "<?xml?><a><b></c></a>",  // mismatched closing tag
      "<?xml?><a <b>",          // '<' inside a tag
      "<?xml?><a><b",           // ends inside a tag
  };
  for (const char* t : bad) {
    TqsXMLDocument doc;
    try {
      Load(doc, t);
      ADD_FAILURE() << "no error for " << t;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Invalid file format") << t;
    }
  }
  // Elements read before the fault remain.
  TqsXMLDocument doc;
  EXPECT_THROW(Load(doc, "<?xml?><a><ok/><b></c></a>"), Exception);
  ASSERT_EQ(doc.Root()->Count(), 1);
  EXPECT_EQ(doc.Root()->Items(0)->Name, "ok");
  // A stream that ends early closes every open element without complaint;
  // a closing tag differing only in letter case is accepted.
  Load(doc, "<?xml?><a><b><c/></B>");
  EXPECT_EQ(doc.Root()->Items(0)->Items(0)->Name, "c");
}

TEST(QsXml, DeepNestingNeitherCrashesOnReadNorWrite) {
  std::string text = "<?xml?>";
  const int depth = 50000;
  for (int i = 0; i < depth; ++i) text += "<a>";
  TqsXMLDocument doc;
  Load(doc, text);
  TqsXMLItem* it = doc.Root();
  int n = 0;
  while (it->Count() > 0) {
    it = it->Items(0);
    ++n;
  }
  EXPECT_EQ(n, depth - 1);
  std::string out = Save(doc);
  EXPECT_EQ(out.size(), std::string("<?xml version=\"1.0\"?>").size() + (depth - 1) * 7 + 4);
  TqsXMLItem copy;
  copy.Assign(doc.Root());
}

TEST(QsXml, FilesRoundTrip) {
  std::string name = ::testing::TempDir() + "qs_xml_test_" + std::to_string(::getpid()) + ".xml";
  std::unique_ptr<TqsXMLDocument> doc(ProgramDoc());
  doc->SaveToFile(name);
  TqsXMLDocument back;
  back.LoadFromFile(name);
  EXPECT_EQ(back.Root()->Items(0)->GetProp("text"), "x");
  std::remove(name.c_str());
  EXPECT_THROW(back.LoadFromFile(name), EFOpenError);
}

// A document of millions of empty elements would take over thirty times
// its bytes in memory: it is refused with a message, within the limit of
// the bytes read (blanks after it buy nothing), and a document of as many
// bytes in elements with texts reads whole.
TEST(QsXml, ADocumentOfMillionsOfEmptyElementsIsRefused) {
  std::string empty = "<?xml version=\"1.0\"?><r>";
  for (int i = 0; i < 4000000; ++i) empty += "<a/>";
  empty += "</r>";
  for (const size_t tail : {size_t{0}, size_t{64} << 20}) {
    SCOPED_TRACE(tail);
    TStringStream s(empty + std::string(tail, ' '));
    TqsXMLDocument doc;
    try {
      doc.LoadFromStream(&s);
      FAIL() << "read " << doc.Root()->Count() << " elements";
    } catch (const Exception& e) {
      // The limit named lies between the floor and the multiple of the
      // document's own bytes.
      const std::string head = "The XML document would take more than ";
      ASSERT_EQ(e.Message().compare(0, head.size(), head), 0) << e.Message();
      EXPECT_EQ(e.Message().substr(e.Message().find(' ', head.size())), " MB of memory and was not read");
      const int64_t mb = std::stoll(e.Message().substr(head.size()));
      EXPECT_GE(mb, pvxXMLReadFloor >> 20);
      EXPECT_LE(mb, static_cast<int64_t>(empty.size() * pvxXMLReadMultiple) >> 20);
    }
    EXPECT_EQ(doc.Root()->Count(), 0);
  }

  std::string texts = "<?xml version=\"1.0\"?><r>";
  const std::string value(200, 'v');
  while (texts.size() < empty.size()) texts += "<a v=\"" + value + "\"/>";
  texts += "</r>";
  TStringStream t(texts);
  TqsXMLDocument doc;
  doc.LoadFromStream(&t);
  EXPECT_GT(doc.Root()->Count(), 70000);
  EXPECT_EQ(doc.Root()->Items(doc.Root()->Count() - 1)->GetProp("v"), value);
}

// The text of a tag counts against the limit as it is gathered, before
// it becomes an item: under a cap a long tag is refused, a short one read.
TEST(QsXml, ALongTagCountsAgainstTheLimit) {
  TXMLReadCap cap(int64_t{1} << 20);
  for (const size_t length : {size_t{100} << 10, size_t{4} << 20}) {
    SCOPED_TRACE(length);
    const std::string value(length, 'x');
    TqsXMLDocument doc;
    const std::string text = "<?xml version=\"1.0\"?><r a=\"" + value + "\"/>";
    if (length < (1 << 20)) {
      Load(doc, text);
      EXPECT_EQ(doc.Root()->GetProp("a"), value);
    } else {
      EXPECT_THROW(Load(doc, text), Exception);
    }
  }
}
