#include "tests/demo/support_walker_texts.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct TKnownTexts {
  // Texts of the tables as their literal pieces between placeholders.
  std::vector<std::vector<std::string>> Tables;
  // Literals of the errors and messages built in code (a format's pieces
  // between its placeholders): a message holding one of them is the
  // program's.
  std::vector<std::vector<std::string>> Built;
};

// "Found errors [%s]. Save anyway?" -> {"Found errors [", "]. Save anyway?"}.
std::vector<std::string> Pieces(const std::string& AText) {
  std::vector<std::string> r(1);
  for (size_t i = 0; i < AText.size(); ++i) {
    if (AText[i] == '%' && i + 1 < AText.size() && AText[i + 1] != '%') {
      size_t e = i + 1;
      while (e < AText.size() && std::string("0123456789.:-").find(AText[e]) != std::string::npos) ++e;
      if (e < AText.size() && std::string("sdfgnmxuce").find(AText[e]) != std::string::npos) {
        r.emplace_back();
        i = e;
        continue;
      }
    }
    r.back() += AText[i];
  }
  return r;
}

// Whether AText is APieces with any text at the placeholders.
bool Matches(const std::string& AText, const std::vector<std::string>& APieces) {
  if (APieces.size() == 1) return AText == APieces[0];
  if (AText.compare(0, APieces.front().size(), APieces.front()) != 0) return false;
  size_t at = APieces.front().size();
  for (size_t i = 1; i + 1 < APieces.size(); ++i) {
    const size_t f = AText.find(APieces[i], at);
    if (f == std::string::npos) return false;
    at = f + APieces[i].size();
  }
  const std::string& last = APieces.back();
  return AText.size() >= at + last.size() && AText.compare(AText.size() - last.size(), last.size(), last) == 0;
}

// The string literals of a statement, unescaped enough to be found in a
// message ("\"" and "\n").
std::vector<std::string> Literals(const std::string& AStatement) {
  std::vector<std::string> r;
  for (size_t i = 0; i < AStatement.size(); ++i) {
    if (AStatement[i] != '"' || (i > 0 && AStatement[i - 1] == '\'')) continue;
    std::string lit;
    size_t j = i + 1;
    for (; j < AStatement.size() && AStatement[j] != '"'; ++j) {
      if (AStatement[j] == '\\' && j + 1 < AStatement.size()) {
        ++j;
        lit += AStatement[j] == 'n' ? '\n' : AStatement[j];
      } else {
        lit += AStatement[j];
      }
    }
    r.push_back(lit);
    i = j;
  }
  return r;
}

const TKnownTexts& Known() {
  static const TKnownTexts k = [] {
    TKnownTexts t;
    const fs::path root = PV_SOURCE_DIR;
    std::ifstream tsv(root / "resources/texts/texts.tsv");
    for (std::string line; std::getline(tsv, line);) {
      if (line.empty() || line[0] == '#') continue;
      const size_t a = line.find('\t'), b = a == std::string::npos ? a : line.find('\t', a + 1);
      if (b == std::string::npos) continue;
      std::vector<std::string> p = Pieces(line.substr(b + 1));
      // A text of placeholders alone would take any message.
      size_t letters = 0;
      for (const std::string& s : p) letters += s.size();
      if (letters >= 4) t.Tables.push_back(std::move(p));
    }
    // The errors the program raises and the messages it reports: each
    // statement's longest literal.
    for (const char* folder :
         {"rtl", "foundation", "cube", "slice", "scripting", "export", "platform", "views", "editors", "demo"}) {
      std::error_code ec;
      for (auto it = fs::recursive_directory_iterator(root / folder, ec); it != fs::recursive_directory_iterator();
           it.increment(ec)) {
        if (it->path().extension() != ".cpp" && it->path().extension() != ".h") continue;
        std::ifstream in(it->path());
        std::stringstream all;
        all << in.rdbuf();
        const std::string text = all.str();
        // The script languages' error texts, in their grammars.
        for (size_t at = text.find("text=\""); at != std::string::npos; at = text.find("text=\"", at + 1)) {
          const size_t end = text.find('"', at + 6);
          if (end == std::string::npos) break;
          std::string e = text.substr(at + 6, end - at - 6);
          for (size_t r = e.find("&#62;"); r != std::string::npos; r = e.find("&#62;")) e.replace(r, 5, ">");
          if (e.size() >= 4) t.Tables.push_back(Pieces(e));
        }
        for (const char* start :
             {"throw E", "ReportError(", "ShowMessage(", "MessageDlg(", "->Message(", "Raise(", "snprintf("}) {
          for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
            const size_t end = text.find(';', at);
            std::string longest;
            for (const std::string& l : Literals(text.substr(at, end == std::string::npos ? 400 : end - at)))
              if (l.size() > longest.size()) longest = l;
            if (longest.size() >= 6) t.Built.push_back(Pieces(longest));
          }
        }
      }
    }
    return t;
  }();
  return k;
}

}  // namespace

bool WalkKnownMessage(const std::string& AText) {
  const TKnownTexts& k = Known();
  for (const auto& p : k.Tables) {
    if (Matches(AText, p)) return true;
    // A table's text that leads into what follows it ("Error during script
    // calculation:" and the script's error).
    if (p.size() == 1 && !p[0].empty() && p[0].back() == ':' && AText.compare(0, p[0].size(), p[0]) == 0) return true;
  }
  for (const auto& b : k.Built) {
    size_t at = 0;
    for (const std::string& piece : b) {
      at = at == std::string::npos ? at : AText.find(piece, at);
      if (at != std::string::npos) at += piece.size();
    }
    if (at != std::string::npos) return true;
  }
  return false;
}
