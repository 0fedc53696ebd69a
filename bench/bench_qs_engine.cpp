// Script engine hot paths: name lookup through a scope chain (the builder
// resolves every name this way), reading an intermediate program document,
// scanning script text, and host property access through a handle.
#include <benchmark/benchmark.h>

#include <string>

#include "rtl/streams.h"
#include "scripting/engine/qs_iparser.h"
#include "scripting/engine/qs_script.h"
#include "scripting/engine/qs_xml.h"

namespace {

// Every key exists only in the root, two parents above the empty local scope where each search
// starts. The keys are in capitals and the names in mixed case, so a hit needs a lookup that
// ignores case.
void BM_FindThroughParents(benchmark::State& state) {
  // Locals are destroyed in reverse order, so each child scope goes before the parent it points
  // to.
  TqsScript root(nullptr), unit(nullptr), local(nullptr);
  unit.SetParent(&root);
  local.SetParent(&unit);
  const int n = static_cast<int>(state.range(0));
  for (int i = 0; i < n; ++i) root.Add("RootName" + std::to_string(i), new TqsVariable("x", qvtVariant, ""));
  for (int i = 0; i < n / 10; ++i) unit.Add("UnitName" + std::to_string(i), new TqsVariable("x", qvtVariant, ""));
  std::vector<std::string> keys;
  // 7919 shares no factor with 100, 1000 or 10000, so the 64 keys differ and are scattered: with n
  // = 100 they begin 0, 19, 38.
  for (int i = 0; i < 64; ++i) keys.push_back("ROOTNAME" + std::to_string((i * 7919) % n));
  size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(local.Find(keys[k]));
    // The mask wraps 63 to 0 and works because the key count is a power of two.
    k = (k + 1) & 63;
  }
}
BENCHMARK(BM_FindThroughParents)->Arg(100)->Arg(1000)->Arg(10000);

void BM_LoadProgramDocument(benchmark::State& state) {
  TqsXMLDocument doc;
  doc.Root()->Name = "program";
  for (int i = 0; i < 2000; ++i) {
    TqsXMLItem* s = doc.Root()->Add();
    s->Name = "assign";
    s->SetProp("pos", std::to_string(i + 1) + ":3");
    TqsXMLItem* d = s->Add();
    d->Name = "dsgn";
    d->SetProp("text", "Result");
    TqsXMLItem* e = s->Add();
    e->Name = "expr";
    // The quotes and angle brackets make the reader decode escapes in every statement.
    e->SetProp("text", "'a \"quoted\" <value>'");
  }
  TStringStream out;
  doc.SaveToStream(&out);
  const std::string text = out.DataString();
  for (auto _ : state) {
    TStringStream in(text);
    TqsXMLDocument d;
    d.LoadFromStream(&in);
    benchmark::DoNotOptimize(d.Root()->Count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LoadProgramDocument);

void BM_ScanTokens(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 2000; ++i)
    text += "  x" + std::to_string(i) + " := $1F + 2.5e3 * y; { comment } s := 'it''s'#13#10; // line\n";
  TqsParser p;
  p.AddKeyword("begin");
  p.AddKeyword("end");
  for (auto _ : state) {
    p.SetText(text);
    int tokens = 0;
    while (p.Position() <= p.Size()) {
      // The first reader that returns text ends the chain. That reader must itself have moved the
      // position, since the loop continues without stepping.
      if (!p.GetString().empty() || !p.GetNumber().empty() || !p.GetWord().empty() || !p.GetChar().empty()) {
        ++tokens;
        continue;
      }
      // No reader matched here, so one character is skipped by hand; otherwise the loop would
      // never end.
      p.SetPosition(p.Position() + 1);
    }
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ScanTokens);

class TBenchObj : public TObject {
public:
  int64_t Value = 3;
};

// The helper is looked up and bound to the object once, so the loop times only GetValue.
void BM_PublishedPropertyRead(benchmark::State& state) {
  TqsClassInfo* info = qsRegisterClass<TBenchObj>("TBenchObj").Integer("Value", [](TBenchObj* o) { return o->Value; });
  TqsScript s(nullptr);
  TqsClassVariable* cv = s.AddClass(info, "");
  TBenchObj obj;
  TqsCustomHelper* h = cv->Find("Value");
  h->ParentValue = qsObjectToVariant(&obj);
  for (auto _ : state) benchmark::DoNotOptimize(h->GetValue());
  // The handle is released while obj, a local, is still alive.
  qsReleaseObject(&obj);
}
BENCHMARK(BM_PublishedPropertyRead);

}  // namespace
