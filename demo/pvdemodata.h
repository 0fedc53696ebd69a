// The demo's data folder, made by the program itself: the examples
// configuration and, in its folder "cubes", the sample cube files (some
// with stored slice layouts), the slice layouts of the SCHEMA lines, the
// calendar layouts, the files that the append buttons add, and one damaged
// cube file. Everything is generated through the cube and slice API from
// seeded rows, so the same program always writes the same data.
#pragma once

#include <string>
#include <vector>

// The name of the examples configuration file in the data folder.
std::string pvDemoConfigFileName();

// Writes the data folder ADataDir (created when missing) and returns the
// files written, relative to it. Needs no window system (it runs where no
// display is). Raises on a file that cannot be written.
std::vector<std::string> pvDemoGenerateData(const std::string& ADataDir);
