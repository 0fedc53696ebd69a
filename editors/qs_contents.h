// What the script trees show of a contents description, shared by the
// formula editor's side panel and the script tree control.
#pragma once

#include <string>

// The text stored under AName in the text tables, ADefault when there is
// none.
std::string pvxTextOr(const std::string& AName, const std::string& ADefault);
// A declaration without its first word and the blank after it, at most
// 255 characters: "function IntToStr(i: Integer): String" gives
// "IntToStr(i: Integer): String".
std::string qsDeclarationTail(const std::string& AText);
// The text a double click inserts for a function entry: its name with one
// comma less than it has parameters in brackets ("Copy(,,)",
// "IntToStr()"), or for an entry without brackets its name before the
// colon ("Date"); empty when that has no colon.
std::string qsCallTemplate(const std::string& S);
