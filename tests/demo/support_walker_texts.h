// The program's own message texts, for the walker's check of what a
// message box shows: the built-in text tables (each placeholder standing
// for any text) and the texts the program builds outside them, read from
// its sources (the literals of the errors it raises and of the messages
// it reports). A text that matches none of them (a standard library
// error's own text, say) is no message of the program's.
#pragma once

#include <string>

// Whether AText is one of the program's messages.
bool WalkKnownMessage(const std::string& AText);
