// Start-up services: the default colours and the first clearing, the help file
// probed and opened with the first screen snapshot, the file existence test, and
// the whole start-up order before the conversion run.
#pragma once
#include <string>
#include <string_view>

#include "console/files/files.h"

// The help file's name ("SysHelp.Hlp" at start, its full path once start-up
// has expanded it) and the file, open for reading from start-up to the end
// when it exists.
const std::string& HelpFileName();
const TextFile& HelpFile();
// The help file closed and its name as at program start, for tests.
void ResetStartup();

// True when name (cut to 79; empty means " ") opens with read and write access.
bool FileExists(std::string_view name);

// The full path of name by this system's rules: absolute from the current
// folder, "." and ".." folded without touching the file system, cut to 79.
std::string ExpandFileName(std::string_view name, std::string_view currentFolder);

// Expands name in place and opens file for reading when it exists.
void OpenHelpFile(TextFile& file, std::string& name);

void ColourStartup();
void HelpFileStartup();

// Text mode, colours, help file, display services, window table, in this order.
void RunStartup();
