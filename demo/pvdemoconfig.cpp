/*
 * Turns the text of the examples configuration into nodes, notes and a list of dropped lines, and
 * limits which files it may lead to. pvDemoReadConfigFile yields the text, within a size limit,
 * and pvDemoParseConfig splits it line by line. A file name is tested by itself when its line is
 * parsed, and again together with the file system when pvDemoResolveExampleFile makes a path of
 * it, since where a link leads can be judged only on disk.
 */
#include "demo/pvdemoconfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "rtl/exceptions.h"

namespace fs = std::filesystem;

namespace {

// Blanks and control characters off both ends.
std::string Trim(const std::string& S) {
  // Compared as unsigned, so the bytes of UTF-8 letters, 0x80 and up, are not taken for control
  // characters.
  size_t b = 0, e = S.size();
  while (b < e && static_cast<unsigned char>(S[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(S[e - 1]) <= ' ') --e;
  return S.substr(b, e - b);
}

// Characters from position AFrom (counting from 1) up to ATo (inclusive),
// trimmed; positions past the end give what there is.
std::string Cut(const std::string& S, size_t AFrom, size_t ATo) {
  // An ATo before AFrom means an empty field, as in "CUBE;", where the id would have to start
  // after the separator.
  if (AFrom < 1 || AFrom > S.size() || ATo < AFrom) return {};
  return Trim(S.substr(AFrom - 1, ATo - AFrom + 1));
}

bool ParseId(const std::string& S, int32_t& AId) {
  if (S.empty()) return false;
  const char* b = S.data();
  const char* e = b + S.size();
  // from_chars takes no leading plus, so it is stepped over. The whole text must be used up: "12a"
  // fails, as does a number outside 32 bits.
  if (*b == '+') ++b;
  auto [p, ec] = std::from_chars(b, e, AId);
  return ec == std::errc() && p == e;
}

}  // namespace

bool pvDemoIsPlainFileName(const std::string& AName) {
  if (AName.empty() || AName == "." || AName == "..") return false;
  for (unsigned char c : AName)
    if (c == '/' || c == '\\' || c < ' ' || c == 0x7F) return false;
  return true;
}

TDemoConfig pvDemoParseConfig(const std::string& AText, bool ASkipDatabaseExamples) {
  TDemoConfig cfg;
  size_t at = 0;
  int32_t lineNo = 0;
  while (at <= AText.size()) {
    size_t nl = AText.find('\n', at);
    if (nl == std::string::npos) nl = AText.size();
    std::string line = AText.substr(at, nl - at);
    at = nl + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (Trim(line).empty()) {
      if (nl == AText.size()) break;
      continue;
    }
    auto skip = [&](const std::string& AWhy) { cfg.Skipped.push_back("line " + std::to_string(lineNo) + ": " + AWhy); };
    const std::string key4 = line.substr(0, 4);
    if (key4 == "GROU") {
      TDemoConfigNode n;
      n.Kind = tnkGroup;
      n.Caption = Cut(line, 7, line.size());
      n.LineNo = lineNo;
      cfg.Nodes.push_back(std::move(n));
    } else if (key4 == "CUBE" || key4 == "SCHE") {
      const size_t p1 = line.find(';');
      const size_t p2 = p1 == std::string::npos ? p1 : line.find(';', p1 + 1);
      const size_t p3 = p2 == std::string::npos ? p2 : line.find(';', p2 + 1);
      if (p3 == std::string::npos) {
        skip("fewer than three \";\"");
      } else {
        // Positions from 1: p1 + 1 and so on.
        const bool cube = key4 == "CUBE";
        TDemoConfigNode n;
        n.Kind = cube ? tnkCube : tnkSchema;
        n.LineNo = lineNo;
        // find counts from 0 and Cut from 1, so p1 given to Cut means the last character before
        // the separator. In "CUBE 22;a.mdc;A;Text" p1 is 7, and Cut(line, 6, 7) gives "22".
        const std::string id = Cut(line, cube ? 6 : 8, p1);
        n.FileName = Cut(line, p1 + 2, p2);
        n.Caption = Cut(line, p2 + 2, p3);
        // Takes the rest of the line, so a description may hold further semicolons.
        n.Description = Cut(line, p3 + 2, line.size());
        if (!ParseId(id, n.Id)) {
          skip("the id \"" + id + "\" is not a whole number");
        } else if (!pvDemoIsPlainFileName(n.FileName)) {
          skip("the file \"" + n.FileName + "\" is not a plain name inside the cube folder");
        } else if (!(cube && ASkipDatabaseExamples && (n.Id == 2 || n.Id == 12))) {
          cfg.Nodes.push_back(std::move(n));
        }
      }
    } else if (key4 == "LANG") {
      // key=value pairs are read and not used.
    } else if (line.compare(0, 9, "NEWINDEMO") == 0) {
      cfg.Notes.push_back(Cut(line, 11, line.size()));
    }
    if (nl == AText.size()) break;
  }
  return cfg;
}

bool pvDemoResolveExampleFile(const std::string& ACubeFolder, const std::string& AName, std::string& APath,
                              std::string& AError) {
  if (!pvDemoIsPlainFileName(AName)) {
    AError = "\"" + AName + "\" is not a file name inside the cube folder";
    return false;
  }
  const fs::path folder(ACubeFolder);
  const fs::path file = folder / AName;
  // Set before the link and type checks, so it also holds the path when one of those refuses the
  // file.
  APath = file.string();
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(file, ec))) {
    const fs::path realFolder = fs::weakly_canonical(folder, ec);
    const fs::path target = fs::weakly_canonical(file, ec);
    // A link to a file in a subfolder gives "sub/x.mdc" and is kept; one to a sibling folder gives
    // a path starting with ".." and is refused, as is a target that cannot be resolved.
    const fs::path rel = ec ? fs::path("..") : target.lexically_relative(realFolder);
    if (rel.empty() || *rel.begin() == ".." || rel.is_absolute()) {
      AError = "\"" + AName + "\" leads out of the cube folder";
      return false;
    }
  }
  const fs::file_status st = fs::status(file, ec);
  // A missing file passes, which leaves its absence to whoever opens the path.
  if (!ec && fs::exists(st) && !fs::is_regular_file(st)) {
    AError = "\"" + AName + "\" is not a regular file and is skipped";
    return false;
  }
  return true;
}

std::string pvDemoReadConfigFile(const std::string& APath) {
  const std::string what = "The examples configuration \"" + APath + "\"";
  // Opened without waiting, so that a FIFO cannot hold the program.
  const int fd = ::open(APath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw EFOpenError("Unable to open file \"" + APath + "\"");
  struct TClose {
    int Fd;
    ~TClose() { ::close(Fd); }
  } closer{fd};
  struct stat st {};
  // Asked of the open descriptor, so the answer is about the file being read even if the name is
  // changed meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw EFOpenError(what + " is not a regular file");
  const auto tooLarge = [&] {
    return EFOpenError(what + " is larger than " + std::to_string(kDemoConfigMaxSize / 1024) + " KB");
  };
  if (st.st_size > kDemoConfigMaxSize) throw tooLarge();
  // The file may grow while it is read: never more than the cap.
  std::string text(static_cast<size_t>(kDemoConfigMaxSize) + 1, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EFOpenError("Unable to read file \"" + APath + "\"");
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // The buffer is one byte longer than the limit, so filling it proves the file too large; a file
  // of exactly 1048576 bytes passes.
  if (got > static_cast<size_t>(kDemoConfigMaxSize)) throw tooLarge();
  text.resize(got);
  return text;
}
