/*
 * Exercises how a script engine exposes host C++ objects. Classes are registered with typed
 * accessors, added to a script under an ancestor name, and used through member helpers looked up
 * by name. A helper carries the target object in ParentValue and its arguments in Params, so a
 * test sets these first and then calls GetValue or SetValue, which end in an accessor, a callback
 * or a script error. Objects travel inside variants as integer handles, with 0 for nil, and much
 * of the checking concerns handles that are stale, invented or of the wrong class. The last test
 * drives the array and string element helpers without any class.
 */
#include <gtest/gtest.h>

#include <memory>

#include "qs_test_support.h"
#include "rtl/exceptions.h"
#include "scripting/engine/qs_itools.h"
#include "scripting/engine/qs_objects.h"
#include "scripting/engine/qs_script.h"

namespace {

// Host object with one field for each kind of published property, so a test can compare what a
// script sees with the field itself.
class TThing : public TComponent {
public:
  using TComponent::TComponent;
  int64_t Count = 0;
  bool Active = false;
  std::string Caption;
  double Ratio = 0;
  // Held as a character code, while scripts see text: writing "xyz" stores 'x', and reading gives
  // back "x".
  int64_t Letter = 'a';
  int64_t Kind = 0;
  // Not owned: nothing here deletes it, so whoever sets it keeps the target alive.
  TThing* Link = nullptr;
  Variant Extra;
  std::vector<Variant> Items{Variant(10), Variant(20), Variant(30)};
  std::function<void(TObject*)> OnPing;
  int Pings = 0;
  // Counts before it fires, so a call made from inside the handler still raises Pings even when
  // the nested event is dropped.
  void Ping() {
    ++Pings;
    if (OnPing) OnPing(this);
  }
};

// Adds nothing to its base; it exists so that lookups, casts and default properties can be tested
// across an ancestor step.
class TSubThing : public TThing {
public:
  using TThing::TThing;
};

// Deliberately not a TComponent and unrelated to TThing, which makes it the wrong-class object,
// and one whose handle the tests release by hand.
class TPlain : public TObject {};

// Registers TThing on the first call and returns the same pointer afterwards, so tests may compare
// class references by address. Accessors are typed on TThing and do no checking of their own; the
// static_cast in the Link setter relies on the engine refusing objects of other classes first.
// ReadOnlyCount has a getter only, and the event setter empties OnPing when it is handed a null
// adapter.
TqsClassInfo* ThingInfo() {
  static TqsClassInfo* info =
      qsRegisterClass<TThing>("TThing")
          .Integer(
              "Count", [](TThing* o) { return o->Count; }, [](TThing* o, int64_t v) { o->Count = v; })
          .Boolean(
              "Active", [](TThing* o) { return o->Active; }, [](TThing* o, bool v) { o->Active = v; })
          .String(
              "Caption", [](TThing* o) { return o->Caption; }, [](TThing* o, const std::string& v) { o->Caption = v; })
          .Float(
              "Ratio", [](TThing* o) { return o->Ratio; }, [](TThing* o, double v) { o->Ratio = v; })
          .Char(
              "Letter", [](TThing* o) { return o->Letter; }, [](TThing* o, int64_t v) { o->Letter = v; })
          .Enumeration(
              "Kind", "TKind", [](TThing* o) { return o->Kind; }, [](TThing* o, int64_t v) { o->Kind = v; })
          .Object(
              "Link", "TThing", [](TThing* o) -> TObject* { return o->Link; },
              [](TThing* o, TObject* v) { o->Link = static_cast<TThing*>(v); })
          .VariantProp(
              "Extra", [](TThing* o) { return o->Extra; }, [](TThing* o, const Variant& v) { o->Extra = v; })
          .Integer("ReadOnlyCount", [](TThing* o) { return o->Count * 10; })
          .Event("OnPing",
                 [](TThing* o, TqsCustomEvent* e) { o->OnPing = e != nullptr ? e->MakeHandler<TObject*>() : nullptr; });
  return info;
}

TqsClassInfo* SubThingInfo() {
  // Registers the ancestor first, so that the name "TThing" given below already stands for a
  // class.
  ThingInfo();
  static TqsClassInfo* info = qsRegisterClass<TSubThing>("TSubThing", "TThing");
  return info;
}

TqsClassInfo* PlainInfo() {
  static TqsClassInfo* info = qsRegisterClass<TPlain>("TPlain");
  return info;
}

// Gives each test a fresh script, object and class variable, while the class registrations are
// static and outlive them. Members are destroyed in reverse order, so Obj goes before S.
struct ClassTest : ::testing::Test {
  std::unique_ptr<TqsScript> S{new TqsScript(nullptr)};
  std::unique_ptr<TThing> Obj{new TThing(nullptr)};
  TqsClassVariable* Cv = nullptr;
  void SetUp() override {
    // The basic type names go in before the class, so that the declarations used by the tests,
    // such as "Integer, String", can refer to them.
    S->AddType("Integer", qvtInt);
    S->AddType("Boolean", qvtBool);
    S->AddType("String", qvtString);
    S->AddType("Variant", qvtVariant);
    S->AddType("Constructor", qvtConstructor);
    Cv = S->AddClass(ThingInfo(), "TPersistent");
    ASSERT_NE(Cv, nullptr);
  }
  // A member used on Obj, as a designator would prepare it.
  TqsCustomHelper* On(TqsCustomHelper* M, TObject* O) {
    // Helpers belong to the class, not to an object, so this target stays in place until someone
    // sets another one. A test that reuses a helper must set ParentValue again, or it acts on the
    // previous object.
    M->ParentValue = qsObjectToVariant(O);
    M->Prog = S.get();
    return M;
  }
  // Name must exist: the result of Find goes straight to On, which dereferences it. Tests that
  // expect a missing member call Find themselves.
  TqsCustomHelper* Member(const std::string& Name) { return On(Cv->Find(Name), Obj.get()); }
};

}  // namespace

TEST_F(ClassTest, PublishedPropertiesInSortedOrderWithTheirTypes) {
  EXPECT_EQ(S->AddClass(ThingInfo(), ""), nullptr);  // already visible
  std::vector<std::string> names;
  for (int i = 0; i < Cv->MembersCount(); ++i) names.push_back(Cv->Members(i)->Name);
  // OnPing is absent although it was registered: an event becomes a member only through AddEvent,
  // as the event test does.
  EXPECT_EQ(names, (std::vector<std::string>{"Active", "Caption", "Count", "Extra", "Kind", "Letter", "Link", "Ratio",
                                             "ReadOnlyCount"}));
  // TypeName is filled only for the enumeration and the class property, where the basic type alone
  // does not tell which one is meant.
  struct {
    const char* name;
    TqsVarType typ;
    const char* typeName;
  } expect[] = {{"Active", qvtBool, ""},      {"Caption", qvtString, ""}, {"Count", qvtInt, ""},
                {"Extra", qvtVariant, ""},    {"Kind", qvtEnum, "TKind"}, {"Letter", qvtChar, ""},
                {"Link", qvtClass, "TThing"}, {"Ratio", qvtFloat, ""}};
  for (auto& e : expect) {
    TqsCustomHelper* m = Cv->Find(e.name);
    ASSERT_NE(m, nullptr) << e.name;
    EXPECT_EQ(m->Typ, e.typ) << e.name;
    EXPECT_EQ(m->TypeName, e.typeName) << e.name;
  }
  EXPECT_EQ(Cv->Count(), 1);  // the typecast parameter
  // Optional because the class name has two uses: alone it yields the class reference, with an
  // argument it is a typecast.
  EXPECT_TRUE(Cv->Params(0)->IsOptional);
}

TEST_F(ClassTest, PublishedReadAndWrite) {
  // The text "41" is converted to the property's type on the way in, and the lower-case name finds
  // the same member as "COUNT" below.
  Member("count")->SetValue(Variant("41"));
  EXPECT_EQ(Obj->Count, 41);
  EXPECT_EQ(Member("COUNT")->GetValue().AsInteger(), 41);
  EXPECT_TRUE(VarCompare(Member("Active")->GetValue(), Variant(false), opCmpEq));
  Member("Active")->SetValue(Variant(true));
  EXPECT_TRUE(Obj->Active);
  EXPECT_EQ(VarType(Member("Active")->GetValue()), varBoolean);
  Member("Active")->SetValue(Variant(false));
  EXPECT_FALSE(Obj->Active);
  Member("Active")->SetValue(Null());  // not equal to True: stored as 0
  EXPECT_FALSE(Obj->Active);
  Member("Caption")->SetValue(Variant("hello"));
  EXPECT_EQ(Member("Caption")->GetValue().AsString(), "hello");
  Member("Ratio")->SetValue(Variant("2.5"));
  EXPECT_DOUBLE_EQ(Obj->Ratio, 2.5);
  Member("Letter")->SetValue(Variant("xyz"));
  EXPECT_EQ(Obj->Letter, 'x');
  Member("Letter")->SetValue(Variant(""));  // no first character: unchanged
  EXPECT_EQ(Member("Letter")->GetValue().AsString(), "x");
  Member("Kind")->SetValue(Variant(2));
  EXPECT_EQ(Member("Kind")->GetValue().AsInteger(), 2);
  Member("Extra")->SetValue(Variant("any"));
  EXPECT_EQ(Obj->Extra.AsString(), "any");
  Member("ReadOnlyCount")->SetValue(Variant(5));  // no setter: ignored
  // Count is still 41 and the getter multiplies by 10, so 410 shows that the 5 was dropped without
  // an error.
  EXPECT_EQ(Member("ReadOnlyCount")->GetValue().AsInteger(), 410);

  TThing other(nullptr);
  Member("Link")->SetValue(qsObjectToVariant(&other));
  EXPECT_EQ(Obj->Link, &other);
  EXPECT_EQ(qsVariantToObject(Member("Link")->GetValue()), &other);
  // Clears the field directly from the host side, so that the next line reads a real null pointer
  // and gets the nil handle, 0.
  Obj->Link = nullptr;
  EXPECT_EQ(Member("Link")->GetValue().AsInt64(), 0);
  // A class property refuses an object of another class.
  TPlain plain;
  PlainInfo();
  EXPECT_THROW(Member("Link")->SetValue(qsObjectToVariant(&plain)), EqsScriptError);
  // Gives up the handle while plain still exists, since the object lives on the stack and is about
  // to go out of scope.
  qsReleaseObject(&plain);
}

// A wide-character property reads as UTF-8; a code point that has no UTF-8
// form (a surrogate, or past U+10FFFF) reads as U+FFFD, never as ill-formed
// bytes.
TEST_F(ClassTest, WideCharPropertyReadsAsWellFormedUtf8) {
  struct TGlyph : TComponent {
    using TComponent::TComponent;
    int64_t Code = 0;
  };
  // Static because the registration must happen once even if the test is repeated in the same
  // process; the accessors capture nothing and so stay valid.
  static TqsClassInfo* info = qsRegisterClass<TGlyph>("TGlyph").WideChar(
      "Code", [](TGlyph* o) { return o->Code; }, [](TGlyph* o, int64_t v) { o->Code = v; });
  TqsClassVariable* gv = S->AddClass(info, "TPersistent");
  ASSERT_NE(gv, nullptr);
  TGlyph g(nullptr);
  // Covers one-, two- and four-byte forms, then the values without a form: both ends of the
  // surrogate range (0xD800 and 0xDFFF), the first value past the last code point (0x110000), and
  // 0x1FFFFF, the largest that 21 bits hold. The bytes EF BF BD are U+FFFD.
  const struct {
    int64_t Code;
    const char* Utf8;
  } cases[] = {{'A', "A"},
               {0xE9, "\xC3\xA9"},
               {0x1F600, "\xF0\x9F\x98\x80"},
               {0xD800, "\xEF\xBF\xBD"},
               {0xDFFF, "\xEF\xBF\xBD"},
               {0x110000, "\xEF\xBF\xBD"},
               {0x1FFFFF, "\xEF\xBF\xBD"}};
  for (const auto& c : cases) {
    g.Code = c.Code;
    EXPECT_EQ(On(gv->Find("Code"), &g)->GetValue().AsString(), c.Utf8) << c.Code;
  }
  // Only the first character is stored, and it is decoded as a whole: the bytes C3 A9 give 0xE9,
  // not 0xC3.
  On(gv->Find("Code"), &g)->SetValue(Variant("\xC3\xA9t\xC3\xA9"));
  EXPECT_EQ(g.Code, 0xE9);
  qsReleaseObject(&g);
}

TEST_F(ClassTest, CallbackPropertiesOldAndNewStyle) {
  std::string lastName;
  TObject* lastInst = nullptr;
  TqsClassInfo* lastClass = nullptr;
  // Old style: the callback gets the instance, the class and the member name. The name arrives in
  // upper case however the script or the declaration spelled it, so callbacks must compare against
  // "TOTAL".
  Cv->AddProperty(
      "Total", "Integer",
      [&](TObject* inst, TqsClassInfo* cls, const std::string& name) {
        lastInst = inst;
        lastClass = cls;
        lastName = name;
        return Variant(0);
      },
      [&](TObject*, TqsClassInfo*, const std::string& name, const Variant& v) {
        lastName = name + "=" + v.AsString();
      });
  EXPECT_EQ(Member("total")->GetValue().AsInteger(), 0);
  EXPECT_EQ(lastName, "TOTAL");
  EXPECT_EQ(lastInst, Obj.get());
  EXPECT_EQ(lastClass, ThingInfo());
  Member("Total")->SetValue(Variant(3));
  EXPECT_EQ(lastName, "TOTAL=3");

  // New style: the callback also receives the helper itself, whose Name keeps the declared
  // spelling "Flag". Passing no setter is what makes the property read-only.
  Cv->AddPropertyEx(
      "Flag", "Boolean",
      [&](TObject*, TqsClassInfo*, const std::string&, TqsPropertyHelper* caller) {
        EXPECT_EQ(caller->Name, "Flag");
        return Variant(0);
      },
      nullptr);
  EXPECT_TRUE(Cv->Find("Flag")->IsReadOnly);
  // A Boolean property reads 0 as false and any other number as true.
  EXPECT_TRUE(VarCompare(Member("Flag")->GetValue(), Variant(false), opCmpEq));
  Cv->AddProperty("Flag2", "Boolean", [](TObject*, TqsClassInfo*, const std::string&) { return Variant(7); });
  EXPECT_TRUE(VarCompare(Member("Flag2")->GetValue(), Variant(true), opCmpEq));
  // No callback: Null.
  Cv->AddProperty("Nothing", "Integer", nullptr);
  EXPECT_TRUE(VarIsNull(Member("Nothing")->GetValue()));
}

TEST_F(ClassTest, IndexedAndDefaultProperties) {
  std::vector<std::string> calls;
  // One callback serves reads and writes, told apart by the suffix ".GET" or ".SET" on the
  // upper-case name. The indexes come as a variant array, and on a write the assigned value
  // follows them. With index 2, a read passes {2} and returns 30; assigning 5 passes {2, 5} and
  // replaces that element.
  TqsMethodHelper* items = Cv->AddDefaultProperty(
      "Items", "Integer", "Variant", [&](TObject* inst, TqsClassInfo*, const std::string& name, Variant& params) {
        auto* t = static_cast<TThing*>(inst);
        int i = params.GetElement({0}).AsInteger();
        // High bound plus one is the number of elements, since the array starts at 0: one for the
        // read, two for the write.
        calls.push_back(name + "/" + std::to_string(VarArrayHighBound(params, 1) + 1));
        if (name == "ITEMS.SET") t->Items.at(static_cast<size_t>(i)) = params.GetElement({1});
        return t->Items.at(static_cast<size_t>(i));
      });
  EXPECT_EQ(Cv->DefProperty, items);
  EXPECT_TRUE(items->IndexMethod);
  EXPECT_EQ(items->Count(), 1);
  EXPECT_EQ(items->Params(0)->Name, "p0");
  On(items, Obj.get());
  // Set once and used by both the read and the write below; the index is not reset in between.
  items->Params(0)->SetValue(Variant(2));
  EXPECT_EQ(items->GetValue().AsInteger(), 30);
  items->SetValue(Variant(5));
  EXPECT_EQ(Obj->Items[2].AsInteger(), 5);
  EXPECT_EQ(calls, (std::vector<std::string>{"ITEMS.GET/1", "ITEMS.SET/2"}));

  // New style: the assigned value is the parameter past the last.
  Variant seen;
  // Each type in the comma list becomes a parameter, p0 and p1.
  TqsMethodHelper* cell = Cv->AddIndexProperty(
      "Cell", "Integer, String", "Variant",
      [&](TObject*, TqsClassInfo*, const std::string& name, TqsMethodHelper* caller) {
        // Count() is 2, the number of indexes, so GetVParam(2) lies just past them and holds the
        // assigned value.
        if (name == "CELL.SET") seen = caller->GetVParam(caller->Count());
        return Variant(caller->GetVParam(1).AsString() + std::to_string(caller->GetVParam(0).AsInteger()));
      });
  EXPECT_EQ(cell->Syntax, "function Cell(p0: Integer; p1: String): Variant");
  On(cell, Obj.get());
  cell->Params(0)->SetValue(Variant(7));
  cell->Params(1)->SetValue(Variant("r"));
  EXPECT_EQ(cell->GetValue().AsString(), "r7");
  cell->SetValue(Variant("v"));
  EXPECT_EQ(seen.AsString(), "v");
  EXPECT_TRUE(VarIsNull(cell->GetVParam(2)));  // only during the call

  // A class registered later with this one as ancestor takes its default property.
  TqsClassVariable* sub = S->AddClass(SubThingInfo(), "TThing");
  ASSERT_NE(sub, nullptr);
  // The very same helper, not a copy, so its ParentValue and Params are shared between the two
  // classes.
  EXPECT_EQ(sub->DefProperty, items);
}

TEST_F(ClassTest, MethodsVarParamsConstructorsAndTypecasts) {
  Cv->AddMethod("procedure Bump(var x: Integer; by: Integer)",
                [](TObject*, TqsClassInfo*, const std::string& name, Variant& params) {
                  EXPECT_EQ(name, "BUMP");
                  // Writing to the array is how a callback returns a var parameter: element 0
                  // becomes 10 + 5 = 15 and is copied back into Params(0) after the call.
                  params.PutElement({0}, params.GetElement({0}) + params.GetElement({1}));
                  return Variant(0);
                });
  TqsCustomHelper* bump = Member("bump");
  bump->Params(0)->SetValue(Variant(10));
  bump->Params(1)->SetValue(Variant(5));
  bump->GetValue();
  EXPECT_EQ(bump->Params(0)->GetValue().AsInteger(), 15);
  EXPECT_EQ(bump->Params(1)->GetValue().AsInteger(), 5);

  // A method without callback reads 0; a Null parent passes nil.
  Cv->AddMethod("function Idle: Integer", TqsCallMethodEvent());
  EXPECT_EQ(Member("Idle")->GetValue().AsInteger(), 0);
  // Starts as a non-null dummy that is never dereferenced, so the null check below can pass only
  // if the callback really ran and stored nil.
  TObject* seenInst = reinterpret_cast<TObject*>(1);
  Cv->AddMethod("function Who: Integer", [&](TObject* inst, TqsClassInfo*, const std::string&, TqsMethodHelper*) {
    seenInst = inst;
    return Variant(1);
  });
  TqsCustomHelper* who = Cv->Find("Who");
  who->ParentValue = Null();
  who->GetValue();
  EXPECT_EQ(seenInst, nullptr);

  // The constructor callback makes the object itself and returns it as a handle. It is called on a
  // class reference, so inst is null and cls tells which class to create.
  TqsMethodHelper* create =
      Cv->AddConstructor("constructor Create(AOwner: TComponent)",
                         [](TObject* inst, TqsClassInfo* cls, const std::string& name, TqsMethodHelper* caller) {
                           EXPECT_EQ(inst, nullptr);
                           EXPECT_EQ(cls, ThingInfo());
                           EXPECT_EQ(name, "CREATE");
                           auto* owner = static_cast<TComponent*>(qsVariantToObject(caller->GetVParam(0)));
                           return qsObjectToVariant(new TThing(owner));
                         });
  EXPECT_EQ(create->Name, "Create");
  EXPECT_EQ(create->Typ, qvtConstructor);
  // The declaration is rewritten as a function whose result type is Constructor, one of the type
  // names added in SetUp.
  EXPECT_EQ(create->Syntax, "function Create(AOwner: TComponent): Constructor");
  // TThing.Create(Obj): the class's value is the class reference.
  Variant cls = Cv->GetValue();
  EXPECT_EQ(qsVariantToClass(cls), ThingInfo());
  create->ParentValue = cls;
  create->Params(0)->SetValue(qsObjectToVariant(Obj.get()));
  // Passing the class makes the conversion check it, which is what allows the static_cast below.
  // The new object was given Obj as its owner, so the test does not delete it.
  TObject* made = qsVariantToObject(create->GetValue(), ThingInfo());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(static_cast<TThing*>(made)->Owner(), Obj.get());

  // TThing(x) is a typecast: the argument unchanged, then the parameter resets.
  Cv->Params(0)->SetValue(Variant(77));
  EXPECT_EQ(Cv->GetValue().AsInteger(), 77);
  EXPECT_TRUE(VarIsNull(Cv->Params(0)->GetValue()));
}

TEST_F(ClassTest, MemberLookupThroughAncestors) {
  Cv->AddMethod("procedure Ping", [](TObject* inst, TqsClassInfo*, const std::string&, Variant&) {
    static_cast<TThing*>(inst)->Ping();
    return Variant(0);
  });
  TqsClassVariable* sub = S->AddClass(SubThingInfo(), "TThing");
  TqsCustomHelper* ping = sub->Find("PING");
  ASSERT_NE(ping, nullptr);
  // The inherited member is found by walking to the ancestor, and the result is the ancestor's own
  // helper.
  EXPECT_EQ(ping, Cv->Find("Ping"));
  EXPECT_EQ(sub->Find("nothing"), nullptr);
  // The ancestor's member works on a descendant's object.
  TSubThing derived(nullptr);
  On(ping, &derived)->GetValue();
  EXPECT_EQ(derived.Pings, 1);
  // A member added under a published property's name is never found.
  Cv->AddProperty("Count", "Integer", [](TObject*, TqsClassInfo*, const std::string&) { return Variant(-1); });
  // The added callback would return -1; the 0 is Obj's own Count, read through the published
  // property.
  EXPECT_EQ(Member("Count")->GetValue().AsInteger(), 0);
  // An ancestor chain that loops ends the search.
  TqsClassVariable* loop = S->AddClass(PlainInfo(), "TPlain");
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(loop->Find("x"), nullptr);
  // The expected class comes first and the actual one second: a TSubThing will do where a TThing
  // is wanted, but not the other way round.
  EXPECT_TRUE(ClassesCompatible("TThing", "TSubThing", S.get()));
  EXPECT_FALSE(ClassesCompatible("TSubThing", "TThing", S.get()));
}

TEST_F(ClassTest, ForgedStaleAndForeignHandlesRaiseScriptErrors) {
  TqsCustomHelper* count = Cv->Find("Count");
  // An integer made up by a script.
  for (int64_t forged : {int64_t{12345}, int64_t{1}, qsObjectHandle(Obj.get()) + 1, int64_t{-7},
                         qsObjectHandle(Obj.get()) ^ (int64_t{1} << 40)}) {
    count->ParentValue = Variant::FromInt64(forged);
    EXPECT_THROW(count->GetValue(), EqsScriptError) << forged;
    EXPECT_THROW(count->SetValue(Variant(1)), EqsScriptError) << forged;
  }
  // A freed component: its handle goes stale.
  auto* gone = new TThing(nullptr);
  Variant h = qsObjectToVariant(gone);
  // Taken after the handle was made, so gone is included and deleting it must lower the count by
  // exactly one, without an explicit release.
  int live = qsLiveObjectCount();
  delete gone;
  EXPECT_EQ(qsLiveObjectCount(), live - 1);
  count->ParentValue = h;
  EXPECT_THROW(count->GetValue(), EqsScriptError);
  // Another object takes the slot: the old handle still does not reach it.
  auto* next = new TThing(nullptr);
  Variant h2 = qsObjectToVariant(next);
  // The handles must differ even if the new object reuses the old one's place; otherwise a script
  // holding the old value would silently reach a stranger.
  EXPECT_NE(h.AsInt64(), h2.AsInt64());
  EXPECT_THROW(qsVariantToObject(h), EqsScriptError);
  delete next;
  // A plain object released by its host.
  auto* plain = new TPlain;
  PlainInfo();
  Variant hp = qsObjectToVariant(plain);
  // Live, but of the wrong class for TThing's members.
  count->ParentValue = hp;
  // Caught by hand rather than with EXPECT_THROW because the message, which names both the actual
  // and the expected class, is part of the check.
  try {
    count->GetValue();
    ADD_FAILURE();
  } catch (const EqsScriptError& e) {
    EXPECT_STREQ(e.what(), "Object of class TPlain is not a TThing");
  }
  // Released before the delete: from here on the handle is stale, and the conversion below raises
  // an error instead of yielding the pointer.
  qsReleaseObject(plain);
  delete plain;
  EXPECT_THROW(qsVariantToObject(hp), EqsScriptError);
  // The same object always has the same handle; nil is 0.
  EXPECT_EQ(qsObjectHandle(Obj.get()), qsObjectHandle(Obj.get()));
  EXPECT_EQ(qsObjectToVariant(nullptr).AsInt64(), 0);
  EXPECT_EQ(qsVariantToObject(Variant(0)), nullptr);
  // Null as the object: the variant conversion error.
  count->ParentValue = Null();
  // Differs from methods, where a Null parent passes nil to the callback: a published property has
  // to have an object to read.
  EXPECT_THROW(count->GetValue(), EVariantTypeCastError);
  // A forged handle in VarRecToVariant / typecasts never reaches memory.
  EXPECT_EQ(qsVariantToClass(Variant(12345)), nullptr);
}

TEST_F(ClassTest, NilObjectsNeverReachHostCallbacks) {
  int calls = 0;
  // Dereferences inst without a check, as host callbacks may, so the engine has to stop nil before
  // the call.
  Cv->AddProperty("Total", "Integer", [&](TObject* inst, TqsClassInfo*, const std::string&) {
    ++calls;
    return Variant(static_cast<int>(static_cast<TThing*>(inst)->Count));
  });
  TqsMethodHelper* at =
      Cv->AddIndexProperty("At", "Integer", "Variant", [&](TObject*, TqsClassInfo*, const std::string&, Variant&) {
        ++calls;
        return Variant(0);
      });
  TqsMethodHelper* ping = Cv->AddMethod("procedure Ping", [&](TObject*, TqsClassInfo*, const std::string&, Variant&) {
    ++calls;
    return Variant(0);
  });
  for (TqsCustomHelper* m : {static_cast<TqsCustomHelper*>(Cv->Find("Total")), static_cast<TqsCustomHelper*>(at),
                             static_cast<TqsCustomHelper*>(ping)}) {
    m->ParentValue = Variant(0);  // nil, or an integer cast to an object
    EXPECT_THROW(m->GetValue(), EqsScriptError) << m->Name;
  }
  // ParentValue is still the 0 left by the loop, so this covers the write path of the indexed
  // property.
  EXPECT_THROW(at->SetValue(Variant(1)), EqsScriptError);
  EXPECT_EQ(calls, 0);
  // A published property of nil is the same error, read or written: a
  // lookup that found nothing does not read as an empty value.
  TqsCustomHelper* count = Cv->Find("Count");
  count->ParentValue = Variant(0);
  EXPECT_THROW(count->GetValue(), EqsScriptError);
  EXPECT_THROW(count->SetValue(Variant(3)), EqsScriptError);
  // A chain that starts at the member (Null parent) passes nil, and a class
  // reference makes a class-level call.
  ping->ParentValue = Null();
  ping->GetValue();
  ping->ParentValue = Cv->GetValue();
  ping->GetValue();
  EXPECT_EQ(calls, 2);
}

TEST_F(ClassTest, EventAdaptersCallScriptProceduresWhileTheyLive) {
  // To the script an event is a string property: the value assigned is the name of the procedure
  // to run, looked up without regard to case.
  TqsEventHelper* ev = Cv->AddEvent("OnPing");
  EXPECT_EQ(ev->Typ, qvtString);
  std::vector<int64_t> senders;
  AddProc(S.get(), "Handler", false, {"Sender"}, [&](TqsProcVariable* p) {
    senders.push_back(p->Params(0)->GetValue().AsInt64());
    Obj->Ping();  // re-entrant: dropped
  });
  AddProc(S.get(), "Fn", true, {"Sender"}, [](TqsProcVariable*) {});
  S->AddVariable("NotAProc", "Integer", Variant(1));

  On(ev, Obj.get())->SetValue(Variant("handler"));
  EXPECT_EQ(ev->GetValue().AsString(), "");
  Obj->Ping();
  // One sender but two pings: the outer Ping runs the script procedure, which calls Ping again;
  // that inner call is counted, yet its event is dropped while the first is still running.
  EXPECT_EQ(senders, (std::vector<int64_t>{qsObjectHandle(Obj.get())}));
  EXPECT_EQ(Obj->Pings, 2);

  EXPECT_NO_THROW(ev->SetValue(Variant("Fn")));  // functions are procedure items too
  for (const char* bad : {"NotAProc", "Missing"}) {
    try {
      ev->SetValue(Variant(bad));
      ADD_FAILURE() << bad;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Event handler must be a procedure");
    }
  }
  // The text "0" stands for no handler, so the event is detached and OnPing becomes empty.
  ev->SetValue(Variant("0"));
  EXPECT_FALSE(Obj->OnPing);

  // The script is cleared while the host still holds the handler: the event
  // does nothing instead of reaching freed adapters or procedures.
  ev->SetValue(Variant("Handler"));
  senders.clear();
  // Cv and ev came from this script, so the test does not use them after this point; only S itself
  // and Obj are touched.
  S->Clear();
  Obj->Ping();
  EXPECT_TRUE(senders.empty());
  // The host's function object is still set, so the silence above comes from the handler noticing
  // that its script side is gone, not from being unhooked.
  EXPECT_TRUE(static_cast<bool>(Obj->OnPing));

  // Adapters called directly with argument records.
  AddProc(S.get(), "Two", false, {"a", "b"}, [&](TqsProcVariable* p) {
    senders.push_back(p->Params(0)->GetValue().AsInt64());
    EXPECT_TRUE(VarIsNull(p->Params(1)->GetValue()));  // missing: Null
  });
  TqsCustomEvent adapter(Obj.get(), static_cast<TqsProcVariable*>(S->Find("Two")));
  // One record for a procedure with two parameters: a receives 9 and b is left Null.
  adapter.CallHandler(std::vector<TqsVarRec>{TqsVarRec::Int(9)});
  EXPECT_EQ(senders.back(), 9);
}

TEST_F(ClassTest, ComponentsAndForms) {
  class TForm : public TComponent {
  public:
    using TComponent::TComponent;
  };
  class TMyForm : public TForm {
  public:
    using TForm::TForm;
  };
  // Only the base form class is registered. TMyForm is not, so AddComponent has to build a script
  // class for it from the object, with TForm as ancestor.
  qsRegisterClass<TForm>("TForm");
  TMyForm form(nullptr);
  form.SetName("MainForm");
  auto* child = new TThing(&form);
  child->SetName("Thing1");

  TComponent loose(nullptr);
  S->AddComponent(&loose);  // neither a form nor registered: nothing
  EXPECT_EQ(S->Find("TComponent"), nullptr);

  S->AddComponent(&form);
  TqsClassVariable* fc = S->FindClass("TMyForm");
  ASSERT_NE(fc, nullptr);
  EXPECT_EQ(fc->Ancestor, "TForm");
  // The owned child shows up as a member under its component name. It is read below without a
  // ParentValue, so the member refers to the child directly.
  TqsCustomHelper* th = fc->Find("thing1");
  ASSERT_NE(th, nullptr);
  EXPECT_EQ(th->TypeName, "TThing");
  EXPECT_EQ(qsVariantToObject(th->GetValue()), child);
  TqsCustomVariable* fv = S->Find("MainForm");
  ASSERT_NE(fv, nullptr);
  EXPECT_EQ(fv->TypeName, "TMyForm");
  EXPECT_EQ(qsVariantToObject(fv->GetValue(), fc->ClassRef), &form);
  delete child;
  // The script class still has the member, but the child is gone, so using its handle is a script
  // error rather than access to freed memory.
  EXPECT_THROW(qsVariantToObject(th->GetValue()), EqsScriptError);

  S->AddObject("Obj", Obj.get());
  EXPECT_EQ(S->Find("Obj")->TypeName, "TThing");
  EXPECT_EQ(qsVariantToObject(S->Variables("Obj")), Obj.get());
}

TEST(QsHelpers, ArrayAndStringElements) {
  TqsVariable a("A", qvtArray, "");
  // Bounds come in pairs, so this is 0..2 by 0..3. The index 9 used later is past the second bound
  // and must raise an error.
  a.SetValue(VarArrayCreate({0, 2, 0, 3}, varVariant));
  TqsArrayHelper h2("", 2, qvtVariant, "");
  h2.ParentRef = &a;
  h2.Params(0)->SetValue(Variant(1));
  h2.Params(1)->SetValue(Variant(2));
  h2.SetValue(Variant("x"));
  EXPECT_EQ(a.StoredValue().GetElement({1, 2}).AsString(), "x");
  EXPECT_EQ(h2.GetValue().AsString(), "x");
  h2.Params(1)->SetValue(Variant(9));
  EXPECT_THROW(h2.GetValue(), EVariantError);

  TqsArrayHelper general("__ArrayHelper", -1, qvtVariant, "");
  // With -1 the number of dimensions is open: one index is required, and any beyond those the
  // value has are ignored.
  EXPECT_EQ(general.GetNumberOfRequiredParams(), 1);
  TqsVariable v("V", qvtVariant, "");
  v.SetValue(VarArrayOf({Variant(5), Variant(6)}));
  general.ParentRef = &v;
  general.Params(0)->SetValue(Variant(1));
  general.Params(1)->SetValue(Variant(99));  // ignored for one dimension
  EXPECT_EQ(general.GetValue().AsInteger(), 6);
  TqsVariable scalar("S", qvtVariant, "");
  scalar.SetValue(Variant(3));
  general.ParentRef = &scalar;
  // Indexing a value that is not an array is quiet both ways, reading Null and writing nothing,
  // unlike an index out of range.
  EXPECT_TRUE(VarIsNull(general.GetValue()));
  general.SetValue(Variant(1));  // no array: nothing happens
  EXPECT_EQ(scalar.GetValue().AsInteger(), 3);

  // Character of a value that is not a string variable: written back whole
  // through the parent's setter.
  TqsStringHelper sh;
  TqsVariable text("T", qvtString, "");
  text.SetValue(Variant("abc"));
  // The helper gets both the variable, through which the changed string is stored, and its current
  // value, from which the character is taken.
  sh.ParentRef = &text;
  sh.ParentValue = text.GetValue();
  sh.Params(0)->SetValue(Variant(2));
  EXPECT_EQ(sh.GetValue().AsString(), "b");
  // Positions count from 1 and only the first character of the new text is used: position 2 of
  // "abc" takes 'x', giving "axc".
  sh.SetValue(Variant("xyz"));
  EXPECT_EQ(text.GetValue().AsString(), "axc");
  // The positions just outside a three-character string, and a negative one; reading and writing
  // are both refused.
  for (int bad : {0, 4, -1}) {
    sh.Params(0)->SetValue(Variant(bad));
    EXPECT_THROW(sh.GetValue(), ERangeError) << bad;
    EXPECT_THROW(sh.SetValue(Variant("q")), ERangeError) << bad;
  }
  sh.Params(0)->SetValue(Variant(1));
  sh.SetValue(Variant(""));  // nothing to store
  EXPECT_EQ(text.GetValue().AsString(), "axc");
}
