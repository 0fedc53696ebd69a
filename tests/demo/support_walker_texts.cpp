#include "tests/demo/support_walker_texts.h"

#include <algorithm>
#include <cctype>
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

// A string literal of a source, unescaped enough to be found in a message
// ("\"" and "\n"), and where it lies.
struct TLiteral {
  std::string Text;
  size_t Begin = 0, End = 0;  // the opening quote, past the closing one
};

bool Word(char C) { return std::isalnum(static_cast<unsigned char>(C)) || C == '_'; }

// The string literals of a source, in order; comments, character literals
// and raw strings (the grammars, read apart) are skipped.
std::vector<TLiteral> Literals(const std::string& S) {
  std::vector<TLiteral> r;
  for (size_t i = 0; i < S.size(); ++i) {
    const char c = S[i];
    if (c == '/' && i + 1 < S.size() && S[i + 1] == '/') {
      i = S.find('\n', i);
      if (i == std::string::npos) break;
    } else if (c == '/' && i + 1 < S.size() && S[i + 1] == '*') {
      i = S.find("*/", i + 2);
      if (i == std::string::npos) break;
      ++i;
    } else if (c == 'R' && i + 1 < S.size() && S[i + 1] == '"' && (i == 0 || !Word(S[i - 1]))) {
      const size_t open = S.find('(', i + 2);
      if (open == std::string::npos) break;
      const std::string close = ")" + S.substr(i + 2, open - i - 2) + "\"";
      const size_t e = S.find(close, open);
      if (e == std::string::npos) break;
      i = e + close.size() - 1;
    } else if (c == '\'' && i > 0 && std::isxdigit(static_cast<unsigned char>(S[i - 1])) && i + 1 < S.size() &&
               std::isxdigit(static_cast<unsigned char>(S[i + 1]))) {
      continue;  // a digit separator
    } else if (c == '\'') {
      for (++i; i < S.size() && S[i] != '\''; ++i)
        if (S[i] == '\\') ++i;
    } else if (c == '"') {
      TLiteral l;
      l.Begin = i;
      for (++i; i < S.size() && S[i] != '"'; ++i) {
        if (S[i] == '\\' && i + 1 < S.size()) {
          ++i;
          l.Text += S[i] == 'n' ? '\n' : S[i] == 't' ? '\t' : S[i];
        } else {
          l.Text += S[i];
        }
      }
      l.End = i + 1;
      r.push_back(std::move(l));
    }
  }
  return r;
}

// Whether the code between two literals joins them into one text: nothing
// but blanks (adjacent literals), or a "+" on their level with no comma,
// statement end, block or choice ("a ? b : c") between.
enum TJoin : uint8_t { jNone, jAdjacent, jPlus };
TJoin Join(const std::string& S, size_t AFrom, size_t ATo) {
  int depth = 0;
  bool plus = false, blank = true;
  for (size_t i = AFrom; i < ATo; ++i) {
    const char c = S[i];
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    blank = false;
    if (c == ':' && i + 1 < ATo && S[i + 1] == ':') {
      ++i;
      continue;
    }
    if (c == '(' || c == '[') ++depth;
    if (c == ')' || c == ']') --depth;
    if (depth < 0 || c == ';' || c == '{' || c == '}' || c == '?' || c == ':' || (c == ',' && depth == 0)) return jNone;
    plus |= c == '+' && depth == 0;
  }
  return blank ? jAdjacent : plus ? jPlus : jNone;
}

// The texts a source builds: each chain of literals joined by "+" (the
// code between them stands for any text), as pieces; with where it starts.
struct TChain {
  std::vector<std::string> Pieces;
  size_t Begin = 0, End = 0;
  size_t Letters = 0, Longest = 0;
};
std::vector<TChain> Chains(const std::string& S) {
  std::vector<TChain> r;
  const std::vector<TLiteral> lits = Literals(S);
  for (size_t i = 0; i < lits.size(); ++i) {
    TChain c;
    c.Begin = lits[i].Begin;
    std::string piece = lits[i].Text;
    size_t j = i;
    for (; j + 1 < lits.size(); ++j) {
      const TJoin k = Join(S, lits[j].End, lits[j + 1].Begin);
      if (k == jNone) break;
      if (k == jAdjacent) {
        piece += lits[j + 1].Text;
        continue;
      }
      c.Pieces.push_back(piece);
      piece = lits[j + 1].Text;
    }
    c.Pieces.push_back(piece);
    c.End = lits[j].End;
    i = j;
    // A format's placeholders split its pieces further.
    std::vector<std::string> all;
    for (size_t k = 0; k < c.Pieces.size(); ++k) {
      std::vector<std::string> p = Pieces(c.Pieces[k]);
      all.insert(all.end(), p.begin(), p.end());
    }
    c.Pieces.clear();
    for (std::string& p : all) {
      c.Letters += p.size();
      c.Longest = std::max(c.Longest, p.size());
      if (!p.empty()) c.Pieces.push_back(std::move(p));
    }
    r.push_back(std::move(c));
  }
  return r;
}

// A text as people write a sentence: a space between words.
bool Sentence(const TChain& C) {
  for (const std::string& p : C.Pieces)
    for (size_t i = 1; i + 1 < p.size(); ++i)
      if (p[i] == ' ' && std::isalpha(static_cast<unsigned char>(p[i - 1])) &&
          std::isalpha(static_cast<unsigned char>(p[i + 1])))
        return true;
  return false;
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
        // The texts built at run time where the script bounds and the
        // engine's run-time errors are made: every sentence they build.
        const std::string name = it->path().generic_string();
        const bool runTime =
            name.find("/scripting/") != std::string::npos || it->path().filename() == "pvxcomputescripts.cpp";
        const std::vector<TChain> chains = Chains(text);
        for (const TChain& c : chains)
          if (runTime && Sentence(c) && c.Letters >= 10 && c.Longest >= 6) t.Built.push_back(c.Pieces);
        // Elsewhere the errors the program raises and the messages it
        // reports: each statement's text with the longest literal piece.
        for (const char* start : {"throw E", "Exception(", "ReportError(", "ShowError(", "ShowMessage(", "MessageDlg(",
                                  "->Message(", "Raise(", "snprintf("}) {
          for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
            const size_t end = std::min(text.find(';', at), at + 400);
            const TChain* best = nullptr;
            for (const TChain& c : chains)
              if (c.End > at && c.Begin < end && (best == nullptr || c.Longest > best->Longest)) best = &c;
            if (best != nullptr && best->Longest >= 6) t.Built.push_back(best->Pieces);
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
