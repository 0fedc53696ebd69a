// Pictures of the demo's window for a person without a display: the
// program opens a fixed list of examples offscreen and writes one PNG of
// the window for each.
#pragma once

#include <string>

// Writes the pictures into AFolder (created when missing), generating the
// demo data first when the data folder has none. False when a picture
// could not be written.
bool pvDemoWriteSnapshots(const std::string& AFolder);
