/*
 * Saves a rule set into the root of a fresh XML document and returns its text, or parses such text
 * and loads the rules from its root.
 */
#include "support_highlights.h"

#include "foundation/pvxxml.h"
#include "rtl/streams.h"
#include "slice/pvxhighlights.h"

std::string SaveHighlightsText(const TpvxCustomHighlights& ARules) {
  TpvxXMLDocument doc;
  ARules.SaveToXml(doc.Root());
  TStringStream out;
  doc.SaveToStream(&out);
  return out.DataString();
}

void LoadHighlightsText(TpvxCustomHighlights& ARules, const std::string& AText) {
  TStringStream in(AText);
  TpvxXMLDocument doc;
  doc.LoadFromStream(&in);
  ARules.LoadFromXml(doc.Root());
}
