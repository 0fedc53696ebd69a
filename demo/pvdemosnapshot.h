// Pictures of the demo's window for a person without a display: the
// program opens a fixed list of examples offscreen and writes one PNG of
// the window for each.
#pragma once

#include <string>

// Writes the pictures into AFolder (created when missing), generating the
// demo data first when the data folder has none. False when a picture
// could not be written.
bool pvDemoWriteSnapshots(const std::string& AFolder);

// The small folder the folder-listing example shows while the pictures are
// taken: two subfolders and three files in a new private folder under the
// temporary folder, made without following any link. The caller removes it.
std::string pvDemoMakeSampleFolder();
