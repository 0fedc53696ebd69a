// Writing and reading the XML text form, and formatting cell values.
#include <benchmark/benchmark.h>

#include "foundation/pvxformats.h"
#include "foundation/pvxxml.h"
#include "rtl/streams.h"

namespace {

// Each group gets an integer, a text and a float property. The caption, such as Group <7> & more,
// holds < and &, which XML must escape, so both benchmarks also pay for escaping or its reversal.
void BuildDocument(TpvxXMLDocument& Doc, int Items) {
  Doc.Root()->SetName("groups");
  for (int i = 0; i < Items; ++i) {
    TpvxXMLItem* g = Doc.Root()->Add("group");
    g->SetIntProp("index", i);
    g->SetProp("caption", "Group <" + std::to_string(i) + "> & more");
    g->SetFloatProp("value", i * 0.37);
  }
}

void BM_XMLWrite(benchmark::State& State) {
  TpvxXMLDocument doc;
  doc.SetAutoIndent(true);
  BuildDocument(doc, static_cast<int>(State.range(0)));
  for (auto _ : State) {
    // A new stream for each pass makes the buffer's growth from empty part of the measured time.
    TMemoryStream s;
    doc.SaveToStream(&s);
    benchmark::DoNotOptimize(s.Size());
  }
  State.SetItemsProcessed(State.iterations() * State.range(0));
}
BENCHMARK(BM_XMLWrite)->Arg(10000);

void BM_XMLRead(benchmark::State& State) {
  TpvxXMLDocument doc;
  doc.SetAutoIndent(true);
  BuildDocument(doc, static_cast<int>(State.range(0)));
  TMemoryStream s;
  doc.SaveToStream(&s);
  for (auto _ : State) {
    // Saving and each load move the stream's position, so every pass must rewind before it parses
    // into a fresh document.
    s.SetPosition(0);
    TpvxXMLDocument back;
    back.LoadFromStream(&s, false);
    benchmark::DoNotOptimize(back.Root()->GetCount());
  }
  State.SetBytesProcessed(State.iterations() * s.Size());
}
BENCHMARK(BM_XMLRead)->Arg(10000);

void BM_XMLAttributeLookup(benchmark::State& State) {
  TpvxXMLItem item;
  for (int i = 0; i < 12; ++i) item.SetProp("attribute" + std::to_string(i), "value");
  // This is the last of the twelve names added, so a front-to-back search would pass the other
  // eleven first.
  for (auto _ : State) benchmark::DoNotOptimize(item.GetProp("attribute11"));
}
BENCHMARK(BM_XMLAttributeLookup);

void BM_FormatNumeric(benchmark::State& State) {
  TpvxFormat f;
  f.TypeFormat()->SetKind(fkNumeric);
  f.TypeFormat()->SetFormatStr("%2.2n");
  const Variant v(1234567.891);
  for (auto _ : State) benchmark::DoNotOptimize(f.FormatData(v));
}
BENCHMARK(BM_FormatNumeric);

}  // namespace
