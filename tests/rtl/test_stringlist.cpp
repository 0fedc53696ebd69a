/*
 * Checks TStringList from the outside: edits by index, text and delimited forms, name=value lines,
 * sorting, change events, object ownership and streams. Each test builds its own list, applies a
 * run of calls and often compares the whole contents through Lines, so later expectations in a
 * test depend on the edits before them. Several error tests also look at the list afterwards,
 * since a refused call must leave it as it was. The stream test saves and reloads through memory
 * and through a temporary file, which it removes itself.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>

#include "rtl/exceptions.h"
#include "rtl/streams.h"
#include "rtl/stringlist.h"

namespace {

// Copies the lines out through operator[], so one EXPECT_EQ compares count, order and text
// together and prints both sides on a mismatch.
std::vector<std::string> Lines(const TStrings& l) {
  std::vector<std::string> v;
  for (int i = 0; i < l.Count(); ++i) v.push_back(l[i]);
  return v;
}

using V = std::vector<std::string>;

// Adds one to the caller's counter when destroyed, which makes frees by the list visible. The
// counter must outlive the list that owns the object.
struct Tracked : TObject {
  explicit Tracked(int* c) : Counter(c) {}
  ~Tracked() override { ++*Counter; }
  int* Counter;
};

}  // namespace

TEST(StringList, AddInsertDeleteAndObjects) {
  TStringList l;
  // Stack objects serve as tags here, which works because the list is not built with the owning
  // flag used in OwnedObjectsAreFreed; an owning list would delete them.
  TObject a, b;
  EXPECT_EQ(l.Add("one"), 0);
  EXPECT_EQ(l.AddObject("two", &a), 1);
  l.Insert(0, "zero");
  l.InsertObject(3, "three", &b);
  EXPECT_EQ(Lines(l), (V{"zero", "one", "two", "three"}));
  EXPECT_EQ(l.Objects(2), &a);
  EXPECT_EQ(l.Objects(3), &b);
  EXPECT_EQ(l.IndexOfObject(&b), 3);
  l.SetStrings(1, "ONE");
  l.SetObjects(1, &b);
  EXPECT_EQ(l.Strings(1), "ONE");
  EXPECT_EQ(l.Objects(1), &b);
  l.Delete(0);
  EXPECT_EQ(Lines(l), (V{"ONE", "two", "three"}));
  l.Exchange(0, 2);
  EXPECT_EQ(Lines(l), (V{"three", "two", "ONE"}));
  // The target is the index the line has after the move: "three" is taken from 0 and ends at 2, so
  // the other two shift down by one.
  l.Move(0, 2);
  EXPECT_EQ(Lines(l), (V{"two", "ONE", "three"}));
  EXPECT_EQ(l.IndexOf("one"), 1);  // without regard to case by default
  l.SetCaseSensitive(true);
  EXPECT_EQ(l.IndexOf("one"), -1);
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
}

TEST(StringList, IndexErrorsNameTheIndex) {
  TStringList l;
  l.Add("a");
  struct Case {
    std::function<void()> f;
    const char* msg;
  };
  // The list holds one line throughout, so each call must throw before it changes anything; a
  // partial edit would shift the valid range for the later cases. Exchange gets one good and one
  // bad index and must name the bad one.
  std::vector<Case> cases = {
      {[&] { (void)l.Get(1); }, "List index (1) out of bounds"},
      {[&] { (void)l.Get(-1); }, "List index (-1) out of bounds"},
      {[&] { l.Put(3, "x"); }, "List index (3) out of bounds"},
      {[&] { l.Delete(1); }, "List index (1) out of bounds"},
      {[&] { l.Insert(2, "x"); }, "List index (2) out of bounds"},
      {[&] { (void)l.Objects(5); }, "List index (5) out of bounds"},
      {[&] { l.Exchange(0, 4); }, "List index (4) out of bounds"},
  };
  for (auto& c : cases) {
    try {
      c.f();
      ADD_FAILURE() << "no error for " << c.msg;
    } catch (const EStringListError& e) {
      EXPECT_STREQ(e.what(), c.msg);
    }
  }
  l.Insert(1, "end");  // inserting at Count appends
  EXPECT_EQ(l.Count(), 2);
}

TEST(StringList, TextReadsEveryLineBreakStyle) {
  TStringList l;
  // A break ends a line instead of separating two, so "a" and "a\n" both give one line while
  // "\n\n" gives two empty ones. "\r\n" counts as a single break, hence "a\n\r\nb" has two breaks
  // and one empty line between.
  struct Case {
    std::string in;
    V out;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\r\nb", {"a", "", "b"}},
      {"a\r\rb", {"a", "", "b"}},
      {"\n", {""}},
      {"\n\n", {"", ""}},
  };
  // The list is reused without clearing, so lines left from the case before would show up as a
  // mismatch.
  for (auto& c : cases) {
    l.SetText(c.in);
    EXPECT_EQ(Lines(l), c.out) << "input " << testing::PrintToString(c.in);
  }
  l.SetText("x\r\ny");
  // Text ends the last line with a break too and writes "\n" whatever style was read.
  EXPECT_EQ(l.Text(), "x\ny\n");
}

TEST(StringList, CommaTextQuotesAndSplits) {
  TStringList l;
  l.AddStrings(V{"plain", "with space", "say \"hi\"", "a,b", ""});
  // Spaces, commas and quotes force quoting, and an inner quote is doubled. The empty last item is
  // written as nothing after the final comma, which still reads back as an item.
  EXPECT_EQ(l.CommaText(), "plain,\"with space\",\"say \"\"hi\"\"\",\"a,b\",");
  TStringList back;
  back.SetCommaText(l.CommaText());
  EXPECT_EQ(Lines(back), Lines(l));

  struct Case {
    std::string in;
    V out;
  } cases[] = {
      {"", {}},
      {"a,b,c", {"a", "b", "c"}},
      {"  a , b ", {"a", "b"}},
      {"a b", {"a", "b"}},  // unquoted spaces separate too
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a", ""}},
      {"\"x y\",z", {"x y", "z"}},
      {"\"unterminated", {"unterminated"}},
      {"\"\"", {""}},
  };
  for (auto& c : cases) {
    back.SetCommaText(c.in);
    EXPECT_EQ(Lines(back), c.out) << "input " << c.in;
  }
  // A lone empty line needs the quotes: written as nothing, it would read back as a list without
  // lines, as the first case above shows.
  TStringList one;
  one.Add("");
  EXPECT_EQ(one.CommaText(), "\"\"");
  // A custom delimiter and quote.
  one.Delimiter = ';';
  one.QuoteChar = '\'';
  // Blanks still separate under a custom delimiter, so "d e" becomes two items, and writing puts
  // the delimiter between them. 'b;c' stays quoted because it contains the delimiter.
  one.SetDelimitedText("a;'b;c';d e");
  EXPECT_EQ(Lines(one), (V{"a", "b;c", "d", "e"}));
  EXPECT_EQ(one.DelimitedText(), "a;'b;c';d;e");
}

TEST(StringList, NamesAndValues) {
  TStringList l;
  // The name ends at the first "=", so the last line has the name "Color" and the value "red=ish".
  // A line without "=" has an empty name.
  l.AddStrings(V{"Width=100", "noequals", "Height=", "Color=red=ish"});
  EXPECT_EQ(l.Names(0), "Width");
  EXPECT_EQ(l.Names(1), "");
  EXPECT_EQ(l.Values("WIDTH"), "100");
  // An empty value and a missing name both read as "", so Values cannot tell them apart;
  // IndexOfName can.
  EXPECT_EQ(l.Values("height"), "");
  EXPECT_EQ(l.Values("Color"), "red=ish");
  EXPECT_EQ(l.Values("missing"), "");
  EXPECT_EQ(l.ValueFromIndex(3), "red=ish");
  // The name is matched without regard to case, but the line is rewritten with the spelling given
  // here.
  l.SetValues("width", "200");
  EXPECT_EQ(l[0], "width=200");
  l.SetValues("Depth", "5");
  EXPECT_EQ(l[4], "Depth=5");
  // Setting an empty value removes the line, which takes the count from five to four.
  l.SetValues("Color", "");
  EXPECT_EQ(l.IndexOfName("Color"), -1);
  EXPECT_EQ(l.Count(), 4);
  l.AddPair("k", "v");
  EXPECT_EQ(l.Values("K"), "v");
}

TEST(StringList, SortedListsAndDuplicates) {
  TStringList l;
  l.AddStrings(V{"pear", "Apple", "fig", "banana"});
  l.SetSorted(true);
  EXPECT_EQ(Lines(l), (V{"Apple", "banana", "fig", "pear"}));
  EXPECT_EQ(l.Add("cherry"), 2);
  EXPECT_EQ(l.Add("APPLE"), 0);  // dupIgnore: the existing index, nothing added
  EXPECT_EQ(l.Count(), 5);
  int idx = -1;
  EXPECT_TRUE(l.Find("FIG", idx));
  EXPECT_EQ(idx, 3);
  // On a miss Find still sets the index, to the place where the text would be inserted: "date"
  // belongs before "fig" at 3.
  EXPECT_FALSE(l.Find("date", idx));
  EXPECT_EQ(idx, 3);
  EXPECT_EQ(l.IndexOf("PEAR"), 4);
  // Order decides the positions in a sorted list, so calls that name a position are refused, and
  // the count below shows nothing was added.
  EXPECT_THROW(l.Insert(0, "x"), EStringListError);
  EXPECT_THROW(l.Put(0, "x"), EStringListError);
  EXPECT_THROW(l.Move(0, 2), EStringListError);
  EXPECT_EQ(l.Count(), 5);

  l.SetDuplicates(dupError);
  try {
    l.Add("banana");
    FAIL() << "no error";
  } catch (const EStringListError& e) {
    EXPECT_STREQ(e.what(), "String list does not allow duplicates");
  }
  l.SetDuplicates(dupAccept);
  TObject marker;
  l.AddObject("Banana", &marker);
  EXPECT_EQ(l.Count(), 6);
  EXPECT_EQ(l[1], "Banana");  // a duplicate goes before the equal lines
  EXPECT_EQ(l[2], "banana");
  // Among equal lines Find reports the first one.
  EXPECT_TRUE(l.Find("banana", idx));
  EXPECT_EQ(idx, 1);

  // Case-sensitive byte order puts capitals first and re-sorts.
  l.SetCaseSensitive(true);
  EXPECT_EQ(Lines(l), (V{"Apple", "Banana", "banana", "cherry", "fig", "pear"}));
  EXPECT_EQ(l.IndexOf("BANANA"), -1);
}

TEST(StringList, CustomSortIsStableAndSeesTheListUnchanged) {
  TStringList l;
  l.AddStrings(V{"b2", "a1", "b1", "a2", "c1"});
  int calls = 0;
  // The comparator gets indexes and reads the lines through the list, so the lines must stay in
  // place until sorting has finished comparing.
  l.CustomSort([&](TStringList* L, int i, int j) {
    ++calls;
    EXPECT_EQ(L->Count(), 5);
    return L->Strings(i)[0] - L->Strings(j)[0];  // by first letter only
  });
  EXPECT_GT(calls, 0);
  // Lines with the same first letter compare equal and keep their old order, so "b2" stays ahead
  // of "b1".
  EXPECT_EQ(Lines(l), (V{"a1", "a2", "b2", "b1", "c1"}));
  l.Sort();
  EXPECT_EQ(Lines(l), (V{"a1", "a2", "b1", "b2", "c1"}));
  // Sort orders the lines once and does not turn on the sorted mode, so inserting by position
  // remains possible.
  EXPECT_FALSE(l.Sorted());
}

TEST(StringList, ChangeEventsAndUpdateBrackets) {
  TStringList l;
  std::vector<std::string> log;
  l.OnChanging = [&](TObject* s) {
    EXPECT_EQ(s, &l);
    log.push_back("changing");
  };
  l.OnChange = [&](TObject*) { log.push_back("change"); };
  l.Add("a");
  EXPECT_EQ(log, (V{"changing", "change"}));
  log.clear();
  // Nested brackets are counted: three edits give one "changing", and "change" waits for the
  // outermost EndUpdate.
  l.BeginUpdate();
  l.BeginUpdate();
  l.Add("b");
  l.Delete(0);
  l.SetText("x\ny");
  l.EndUpdate();
  EXPECT_EQ(log, (V{"changing"}));
  l.EndUpdate();
  EXPECT_EQ(log, (V{"changing", "change"}));
  log.clear();
  l.EndUpdate();  // unbalanced: ignored
  l.Clear();
  l.Clear();  // nothing to clear: no events
  EXPECT_EQ(log, (V{"changing", "change"}));
}

TEST(StringList, ChangedHookSeesEveryEdit) {
  struct Counting : TStringList {
    // Hides the inherited Count(), so l.Count below reads this counter and not the number of
    // lines.
    int Count = 0;
    void Changed() override {
      TStringList::Changed();
      ++Count;
    }
  } l;
  l.Add("a");
  l.SetStrings(0, "b");
  l.BeginUpdate();
  l.Add("c");
  l.EndUpdate();
  EXPECT_EQ(l.Count, 4);  // Add, Put, Add inside the bracket, and the close
}

TEST(StringList, AssignAndAddStrings) {
  TStringList src;
  TObject o;
  src.AddObject("x", &o);
  src.Add("y");
  TStringList dst;
  dst.Add("old");
  dst.Assign(&src);
  EXPECT_EQ(Lines(dst), (V{"x", "y"}));
  EXPECT_EQ(dst.Objects(0), &o);
  EXPECT_TRUE(dst.Equals(&src));
  // The source grows while it is being read, so its length has to be fixed beforehand or the loop
  // would chase its own additions.
  dst.AddStrings(&dst);  // to itself: doubled once
  EXPECT_EQ(Lines(dst), (V{"x", "y", "x", "y"}));
  // Clearing the target before reading the source would lose the lines here, as both are the same
  // list.
  dst.Assign(&dst);
  EXPECT_EQ(dst.Count(), 4);
  // Something that is no list cannot be assigned.
  TPersistent other;
  EXPECT_THROW(dst.Assign(&other), EConvertError);
}

TEST(StringList, OwnedObjectsAreFreed) {
  int freed = 0;
  {
    TStringList l(true);
    l.AddObject("a", new Tracked(&freed));
    l.AddObject("b", new Tracked(&freed));
    l.AddObject("c", new Tracked(&freed));
    l.Delete(0);
    EXPECT_EQ(freed, 1);
    // After the delete, index 0 is "b"; putting a new object there frees the old one. The new
    // object and that of "c" go with the list, making four in all.
    l.SetObjects(0, new Tracked(&freed));
    EXPECT_EQ(freed, 2);
  }
  EXPECT_EQ(freed, 4);
}

TEST(StringList, StreamsAndFilesInUtf8) {
  TStringList l;
  // The empty last line survives a round trip because Text ends every line with a break.
  l.AddStrings(V{"Grüße", "日本", ""});
  TMemoryStream ms;
  l.SaveToStream(&ms);
  // Equal sizes show that saving adds no byte-order mark.
  EXPECT_EQ(ms.Size(), static_cast<int64_t>(l.Text().size()));
  ms.SetPosition(0);
  TStringList back;
  back.LoadFromStream(&ms);
  EXPECT_EQ(Lines(back), Lines(l));

  // A byte-order mark and Windows line breaks are read too.
  TStringStream bom("\xEF\xBB\xBFone\r\ntwo\r\n");
  back.LoadFromStream(&bom);
  EXPECT_EQ(Lines(back), (V{"one", "two"}));

  // The process id keeps test processes that run side by side from using the same file.
  std::string path = ::testing::TempDir() + "pv_sl_" + std::to_string(::getpid()) + ".txt";
  l.SaveToFile(path);
  back.LoadFromFile(path);
  EXPECT_EQ(Lines(back), Lines(l));
  std::remove(path.c_str());
  EXPECT_THROW(back.LoadFromFile(path), EFOpenError);
  EXPECT_EQ(Lines(back), Lines(l));  // a failed load changes nothing
}
