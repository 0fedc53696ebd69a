// Build step: turns the one source table of built-in texts (texts.tsv) into
// the three XML text tables the resource service loads at start-up.
// Usage: textgen texts.tsv output.inc
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The attribute escaping of the XML model: markup, quotes and line breaks
// as decimal character references.
std::string Escape(const std::string& S) {
  std::string out;
  for (char c : S) {
    switch (c) {
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      case '"': out += "&#34;"; break;
      case '&': out += "&#38;"; break;
      case '<': out += "&#60;"; break;
      case '>': out += "&#62;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: textgen texts.tsv output.inc\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "textgen: cannot open " << argv[1] << "\n";
    return 1;
  }
  const char* tables[] = {"strings", "designer", "exports"};
  std::map<std::string, std::string> docs;
  for (const char* t : tables) docs[t] = "<?xml version=\"1.0\" encoding=\"utf-8\"?><Resources CodePage=\"1252\">";
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t a = line.find('\t');
    const size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos) {
      std::cerr << argv[1] << ":" << lineNo << ": expected table, name and text\n";
      return 1;
    }
    const std::string table = line.substr(0, a);
    const std::string name = line.substr(a + 1, b - a - 1);
    const std::string text = line.substr(b + 1);
    auto it = docs.find(table);
    if (it == docs.end() || name.empty()) {
      std::cerr << argv[1] << ":" << lineNo << ": unknown table or empty name\n";
      return 1;
    }
    // Texts pass a second unescaping when loaded; a text that already holds
    // a reference would not come out as written.
    if (text.find("&#") != std::string::npos || text.find("&amp;") != std::string::npos ||
        text.find("&lt;") != std::string::npos || text.find("&gt;") != std::string::npos ||
        text.find("&quot;") != std::string::npos) {
      std::cerr << argv[1] << ":" << lineNo << ": text holds a character reference\n";
      return 1;
    }
    it->second += "<StrRes Name=\"" + Escape(name) + "\" Text=\"" + Escape(text) + "\"/>";
  }
  std::ostringstream out;
  out << "// Generated from resources/texts/texts.tsv; do not edit.\n";
  for (const char* t : tables) {
    std::string& d = docs[t];
    d += "</Resources> ";
    if (d.find(")pvxtext\"") != std::string::npos) {
      std::cerr << "textgen: text clashes with the literal delimiter\n";
      return 1;
    }
    out << "static const char kTable_" << t << "[] = R\"pvxtext(" << d << ")pvxtext\";\n";
  }
  const std::string tmp = std::string(argv[2]) + ".part";
  {
    std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
    o << out.str();
    if (!o) {
      std::cerr << "textgen: cannot write " << tmp << "\n";
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), argv[2]) != 0) {
    std::cerr << "textgen: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
