// Tests that check produced files with an outside reader (LibreOffice,
// olefile, msoffcrypto-tool, gsf, unzip, xmllint, ...). On a developer
// machine without the reader such a check is skipped; with CI set in the
// environment it fails, so a CI image that lacks a package cannot show green.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace pvtest {

inline bool ReadersRequired() {
  const char* ci = std::getenv("CI");
  if (ci == nullptr) return false;
  const std::string v(ci);
  return !v.empty() && v != "0" && v != "false";
}

// For a check inside a test: true when the reader is there; otherwise
// false, and a failure under CI.
inline bool ReaderPresent(bool AHave, const std::string& AName) {
  if (AHave) return true;
  if (ReadersRequired()) ADD_FAILURE() << AName << " is not installed, and CI needs it";
  return false;
}

// True when the program is on the PATH.
inline bool HaveTool(const std::string& AName) {
  const std::string cmd = "command -v '" + AName + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

}  // namespace pvtest

// Ends the test when the reader is missing: skipped, or failed under CI.
#define PV_SKIP_WITHOUT_READER(Have, Name)                                                             \
  do {                                                                                                 \
    if (!(Have)) {                                                                                     \
      if (::pvtest::ReadersRequired()) GTEST_FAIL() << (Name) << " is not installed, and CI needs it"; \
      GTEST_SKIP() << (Name) << " is not installed";                                                   \
    }                                                                                                  \
  } while (0)
