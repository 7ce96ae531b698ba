// lektab_screendump: runs lektab on a given table in the end-to-end harness's
// pseudo-terminal, types keys and waits for texts in the order given, and writes
// the screen as it then stands as a picture of the PC's text mode: a raw copy of
// its video memory (80 x 25 cells, each a code page 437 byte and an attribute
// byte) followed by a SAUCE record that gives the width. ansilove renders such
// a file (type "bin") with its VGA font exactly cell for cell; scripts/screenshots
// turns the dumps into the pictures of the README.
//
// Not a test: it asserts nothing about the screen. It fails (status 1) when the
// program does not start, a text does not appear in time, or a cell holds a
// glyph or colour the PC could not show; the file is written in the last case,
// with '?' or grey on black in those cells. The cursor is not part of the dump.
//
//   lektab_screendump LEKTAB TABLE OUT [--wait TEXT | --keys BYTES]...
//
// The table is copied as zorvinta.txt into a scratch directory, where lektab
// runs (and writes its lektion.lis). BYTES are typed as given: Enter is "\r",
// as the shell's $'\r' gives it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "console/cp437.h"
#include "harness.h"

namespace {

constexpr int DumpColumns = 80;
constexpr int DumpRows = 25;
// Each wait for a text; the listing of 2000 lines takes well under a second.
constexpr int WaitDeadlineMs = 20000;
// Once the last text is there, the rest of the frame (the end of the row, the
// footers) may still be on its way: the dump waits until the program has
// written nothing for this long.
constexpr int QuietMs = 300;

constexpr int DefaultForeground = 7;  // what a cell in the terminal's default colours shows
constexpr int DefaultBackground = 0;

enum class StepKind { Wait, Keys };

struct DumpStep {
  StepKind kind;
  std::string text;  // UTF-8 text to wait for, or bytes to type
};

struct DumpArgs {
  std::string lektab;  // the program, made absolute (it runs in the scratch directory)
  std::string table;   // copied in as zorvinta.txt
  std::string out;     // the dump
  std::vector<DumpStep> steps;
};

// ----- Arguments -----

void PrintUsage() {
  std::fprintf(stderr,
               "usage: lektab_screendump LEKTAB TABLE OUT [--wait TEXT | --keys BYTES]...\n"
               "  runs LEKTAB on a copy of TABLE (as zorvinta.txt) in an 80x25 terminal, takes\n"
               "  the steps in order and writes the screen to OUT as code page 437 text-mode\n"
               "  memory (character and attribute per cell) with a SAUCE record, for ansilove -t bin\n");
}

// Fills args from the command line. Returns false (after the usage) when an
// argument is missing or a step is unknown.
bool ParseArgs(int argc, char** argv, DumpArgs* args) {
  if (argc < 4) {
    PrintUsage();
    return false;
  }
  args->lektab = std::filesystem::absolute(argv[1]).string();
  args->table = argv[2];
  args->out = argv[3];
  for (int i = 4; i < argc; i += 2) {
    std::string step = argv[i];
    bool known = step == "--wait" || step == "--keys";
    if (!known || i + 1 >= argc) {
      std::fprintf(stderr, "lektab_screendump: %s %s\n", step.c_str(), known ? "needs a value" : "is not a step");
      PrintUsage();
      return false;
    }
    args->steps.push_back({step == "--wait" ? StepKind::Wait : StepKind::Keys, argv[i + 1]});
  }
  return true;
}

// ----- Running lektab -----

// Reads path whole into bytes. Returns false when it cannot be read.
bool ReadWhole(const std::string& path, std::string* bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

// Waits until the screen has settled (nothing written for quietMs, nothing on
// its way). Returns true then, or when the program has ended (its screen is
// then final); false at the deadline.
bool WaitForQuiet(PtySession& s, int quietMs, int deadlineMs) {
  return PtyWaitSettled(s, nullptr, deadlineMs, quietMs) || s.ended;
}

// Takes the steps in order, then lets the screen settle. Returns false, with
// the reason and the screen on standard error, when a step fails.
bool RunSteps(PtySession& s, const std::vector<DumpStep>& steps) {
  for (const DumpStep& step : steps) {
    bool done = step.kind == StepKind::Wait ? PtyWaitForText(s, step.text, WaitDeadlineMs)
                                            : PtyType(s, step.text, WaitDeadlineMs);
    if (!done) {
      std::fprintf(stderr, "lektab_screendump: %s \"%s\" failed%s\n%s",
                   step.kind == StepKind::Wait ? "waiting for" : "typing", step.text.c_str(),
                   s.ended ? " (lektab has ended)" : "", PtyDump(s).c_str());
      return false;
    }
  }
  if (!WaitForQuiet(s, QuietMs, WaitDeadlineMs)) {
    std::fprintf(stderr, "lektab_screendump: lektab kept writing to the screen\n");
    return false;
  }
  return true;
}

// ----- The dump -----

// The PC colour of a cell's colour, or fallback for the terminal's default;
// counts a colour the PC has no number for in *bad (and gives fallback).
int PcColour(int colour, int fallback, int* bad) {
  if (colour == PtyDefaultColour) return fallback;
  if (colour < 0 || colour > 15) {
    ++*bad;
    return fallback;
  }
  return colour;
}

// The PC attribute byte of a cell: background in bits 4-6, foreground in bits
// 0-3. Blink (bit 7) is left out: a still picture shows its visible phase, and
// ansilove would take the bit for a bright background. Bold brightens a dark
// foreground, reverse swaps the two colours, as a terminal shows them.
uint8_t CellAttribute(const PtyCellInfo& cell, int* bad) {
  int fg = PcColour(cell.fg, DefaultForeground, bad);
  int bg = PcColour(cell.bg, DefaultBackground, bad);
  if (cell.bold && fg < 8) fg += 8;
  if (cell.reverse) std::swap(fg, bg);
  if (bg > 7) {
    ++*bad;
    bg &= 7;
  }
  return static_cast<uint8_t>((bg << 4) | fg);
}

// The code page 437 byte of a cell's glyph; '?' (counted in *bad) for a glyph
// the code page has not.
uint8_t CellByte(const PtyCellInfo& cell, int* bad) {
  int b = UnicodeToCp437(cell.glyph);
  if (b < 0) {
    ++*bad;
    return '?';
  }
  return static_cast<uint8_t>(b);
}

// The screen as text-mode memory, row by row: character byte, attribute byte.
// Cells that did not map are described in problems.
std::string ScreenMemory(const PtySession& s, std::vector<std::string>* problems) {
  std::string memory;
  for (int y = 1; y <= DumpRows; ++y) {
    for (int x = 1; x <= DumpColumns; ++x) {
      PtyCellInfo cell = PtyCell(s, x, y);
      int badGlyph = 0, badColour = 0;
      memory += static_cast<char>(CellByte(cell, &badGlyph));
      memory += static_cast<char>(CellAttribute(cell, &badColour));
      char where[96];
      if (badGlyph) {
        std::snprintf(where, sizeof where, "(%d, %d): U+%04X is not in code page 437", x, y,
                      static_cast<unsigned>(cell.glyph));
        problems->push_back(where);
      }
      if (badColour) {
        std::snprintf(where, sizeof where, "(%d, %d): colours %d on %d are not the PC's", x, y, cell.fg, cell.bg);
        problems->push_back(where);
      }
    }
  }
  return memory;
}

// A text field of the SAUCE record: text padded with blanks to width.
void SauceText(std::string& record, const std::string& text, size_t width) {
  record += text.substr(0, width);
  record.append(width - std::min(text.size(), width), ' ');
}

void SauceNumber(std::string& record, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) record += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The end-of-file mark and the 128-byte SAUCE record of a binary text file of
// dataSize bytes: data type 5 (binary text) with file type columns / 2, letters
// nine pixels apart as on the VGA, font "IBM VGA".
std::string SauceRecord(size_t dataSize) {
  std::string record = "\x1A";
  record += "SAUCE00";
  SauceText(record, "lektab", 35);  // title
  SauceText(record, "", 20);        // author
  SauceText(record, "", 20);        // group
  char date[16];
  std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%Y%m%d", std::localtime(&now));
  SauceText(record, date, 8);
  SauceNumber(record, static_cast<uint32_t>(dataSize), 4);
  SauceNumber(record, 5, 1);                // data type: binary text
  SauceNumber(record, DumpColumns / 2, 1);  // file type: the width in pairs of columns
  SauceNumber(record, 0, 2 * 4);            // TInfo1 to TInfo4
  SauceNumber(record, 0, 1);                // no comment lines
  SauceNumber(record, 0x04, 1);             // flags: blink, not iCE colours; nine-pixel letters
  std::string font = "IBM VGA";
  font.resize(22, '\0');
  record += font;
  return record;
}

// Writes bytes to path. Returns false when it cannot be written whole.
bool WriteWhole(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  DumpArgs args;
  if (!ParseArgs(argc, argv, &args)) return 2;

  std::string table;
  ScratchDir dir;
  if (!ReadWhole(args.table, &table)) {
    std::fprintf(stderr, "lektab_screendump: cannot read %s\n", args.table.c_str());
    return 1;
  }
  if (!ScratchDirMake(dir) || !ScratchWrite(dir, "zorvinta.txt", table)) {
    std::fprintf(stderr, "lektab_screendump: cannot make a scratch directory with zorvinta.txt\n");
    return 1;
  }

  PtySession s;
  PtyOptions options;
  options.workDir = dir.path;
  options.rows = DumpRows;
  options.cols = DumpColumns;
  if (!PtyStart(s, {args.lektab}, options)) {
    std::fprintf(stderr, "lektab_screendump: cannot start %s: %s\n", args.lektab.c_str(), s.error.c_str());
    return 1;
  }
  if (!RunSteps(s, args.steps)) return 1;

  std::vector<std::string> problems;
  std::string memory = ScreenMemory(s, &problems);
  PtyStop(s);
  if (!WriteWhole(args.out, memory + SauceRecord(memory.size()))) {
    std::fprintf(stderr, "lektab_screendump: cannot write %s\n", args.out.c_str());
    return 1;
  }
  for (const std::string& problem : problems) std::fprintf(stderr, "lektab_screendump: %s\n", problem.c_str());
  return problems.empty() ? 0 : 1;
}
