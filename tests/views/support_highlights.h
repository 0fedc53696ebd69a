// Highlight rules as the text of their "HIGHLIGHTS" document, written and
// read back through the XML document as a layout file would hold them.
#pragma once

#include <string>

class TpvxCustomHighlights;

std::string SaveHighlightsText(const TpvxCustomHighlights& ARules);
// Raises the XML reader's error for a document it cannot read.
void LoadHighlightsText(TpvxCustomHighlights& ARules, const std::string& AText);
