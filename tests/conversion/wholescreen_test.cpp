// The whole 80 x 25 screen at two waits of a run on the README's example table,
// start-up included, on the headless page: at the question of the column
// dialogue and at the finished listing (the two pictures of the README). Golden
// rows in UTF-8 and a letter per cell for its colours; a change anywhere on the
// screen, column 80 and the frames' corners included, shows here.
#include <gtest/gtest.h>

#include <cstdio>

#include "conversion/run.h"
#include "startup/startup.h"
#include "support/headless_fixture.h"

namespace {

// The example table of the README (examples/zorvinta.txt), record by record.
// clang-format off
constexpr int ExampleTable[][3] = {
    {1, 83, 1942},   {2, 39, 809},    {3, 167, 99},    {4, 19, 1682},   {5, 138, 193},   {6, 94, 1194},
    {7, 15, 1864},   {8, 130, 440},   {9, 10, 177},    {10, 112, 857},  {11, 18, 493},   {12, 24, 1129},
    {13, 109, 122},  {14, 212, 1159}, {15, 32, 1941},  {16, 58, 1292},  {17, 161, 1194}, {18, 243, 127},
    {19, 148, 1200}, {20, 102, 102},  {21, 250, 453},  {22, 12, 1141},  {23, 220, 273},  {24, 75, 859},
    {25, 37, 1108},  {26, 31, 1170},  {27, 79, 1148},  {28, 209, 1397}, {29, 47, 212},   {30, 149, 1170},
    {31, 164, 385},  {32, 96, 200},   {33, 141, 1459}, {34, 17, 1156},  {35, 16, 1268},  {36, 53, 1017},
    {37, 175, 1089}, {38, 110, 1592}, {39, 81, 954},   {40, 150, 1892},
};
// clang-format on

// The attributes of the run's screen: the bare screen of start-up, the four
// windows of the pass, the ruler's window and the question box.
const std::initializer_list<ColourLetter> ScreenColours = {
    {0x0F, '.'},  // white on black
    {0x1F, 'b'},  // white on blue
    {0x3F, 'c'},  // white on cyan
    {0x2F, 'g'},  // white on green
};

// Unlike the ruler and run tests, which check chosen cells, these compare all 80 x 25 cells twice,
// once as characters and once as colours. The example table goes through a real file and the whole
// program path, so the pictures depend on start-up, probing, drawing and scrolling together.
class WholeScreen : public ::testing::Test {
 protected:
  // The folder comes first because zorvinta.txt is written under a relative name. No windows or
  // file names are prepared here: the tests call RunStartup and RunConversion themselves, and the
  // pictures are to show what those two leave on the screen.
  void SetUp() override {
    EnterScratchFolder(Folder);
    StartHeadlessConsole();
    std::string table;
    for (const auto& record : ExampleTable) {
      char line[32];
      // Zero padding to four digits gives "0001 0083 1942" and a line end, 16 bytes for each
      // record, as the default layout expects. With the closing null that is 17 bytes, well within
      // the buffer. A value of five digits would shift the columns after it.
      std::snprintf(line, sizeof line, "%04d %04d %04d\r\n", record[0], record[1], record[2]);
      table += line;
    }
    WriteFileBytes("zorvinta.txt", table);
  }
  void TearDown() override { LeaveScratchFolder(Folder); }

  // Start-up and the run, as the program makes them, with keys typed until the
  // script runs out at the next wait.
  int RunUntilTheKeysRunOut(const std::string& keys) {
    // The keys are queued once for both calls, so a key that start-up consumed would be missing in
    // the run. When a wait finds the queue empty, the run ends there with
    // HeadlessScriptEmptyStatus and the screen stays as it was at that wait; the number of keys
    // thus chooses the moment that is pictured.
    HeadlessPushKeys(keys);
    return ExitStatusOf([] {
      RunStartup();
      RunConversion();
    });
  }

  ScratchFolder Folder;
};

// Without keys the run stops at its first question. By then the first line has been read, since
// the ruler shows it and the markers under it, but no record has been processed and windows 1 to 4
// hold nothing but their frames and titles.
TEST_F(WholeScreen, AtTheQuestionOfTheColumnDialogue) {
  // An assertion that ends the test, because after another status the screen belongs to another
  // moment and the long comparisons below would only add noise.
  ASSERT_EQ(RunUntilTheKeysRunOut(""), HeadlessScriptEmptyStatus);
  // Each row ends with column 80, a blank, since the frames stop at column 79. Frame characters
  // and umlauts take several bytes in UTF-8 but one cell, so rows of equal width differ in byte
  // length. The question box covers columns 10 to 34 of rows 10 to 12 and hides the touching
  // borders of windows 1 and 2 at columns 20 and 21.
  EXPECT_EQ(ScreenBlock(1, 1, 80, 25),
            "┌─────────────────────────────────Tabulatoren─────────────────────────────────┐ \n"
            "│123456789012345678901234567890123456789012345678901234567890123456789        │ \n"
            "│0001~0083~1942                                                               │ \n"
            "│^..^.^..^.^..^.<.....................................................        │ \n"
            "└─────────────Bewegung mit Cursortasten, Zum nächsten Tab mit CR──────────────┘ \n"
            "┌────Byteweise─────┐┌─────Zeilen───────┐┌─────Analyse──────┐┌────Ergebnis─────┐ \n"
            "│                  ││                  ││                  ││                 │ \n"
            "│                  ││                  ││                  ││                 │ \n"
            "│                  ││                  ││                  ││                 │ \n"
            "│        ┌───────────────────────┐     ││                  ││                 │ \n"
            "│        │  Tabs ändern (J/N)?   │     ││                  ││                 │ \n"
            "│        └───────────────────────┘     ││                  ││                 │ \n"
            "│                  ││                  ││                  ││                 │ \n"
            "│                  ││                  ││                  ││                 │ \n"
            "│                  ││                  ││                  ││                 │ \n"
            "│                  ││                  ││                  ││                 │ \n"
            "│                  ││                  ││                  ││                 │ \n"
            "│                  ││                  ││                  ││                 │ \n"
            "│                  ││                  ││                  ││                 │ \n"
            "│                  ││                  ││                  ││                 │ \n"
            "│                  ││                  ││                  ││                 │ \n"
            "│                  ││                  ││                  ││                 │ \n"
            "│                  ││                  ││                  ││                 │ \n"
            "│                  ││                  ││                  ││                 │ \n"
            "└──zorvinta.txt────┘└──zorvinta.txt────┘└──zorvinta.txt────┘└───lektion.lis───┘ \n");
  // Colours are compared apart from the characters because a blank cell with the wrong background
  // looks right in the text. The green cells are exactly the box, border included; column 80 keeps
  // the white on black of the bare screen from top to bottom.
  EXPECT_EQ(ColourBlock(1, 1, 80, 25, ScreenColours),
            "ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc.\n"
            "ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc.\n"
            "ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc.\n"
            "ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc.\n"
            "ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc.\n"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbgggggggggggggggggggggggggbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbgggggggggggggggggggggggggbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbgggggggggggggggggggggggggbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n");
}

// The n declines the dialogue and the Enter ends the wait after the pass. The listing then runs to
// its end, and the following wait finds no key, so the picture is taken with the table complete on
// the screen.
TEST_F(WholeScreen, AtTheFinishedListing) {
  ASSERT_EQ(RunUntilTheKeysRunOut("n\r"), HeadlessScriptEmptyStatus);
  // Windows 1 to 4 have 18 rows inside, and the last stays empty for the cursor, which leaves 17.
  // Window 1 needs 16 rows for the bytes and one for the line feed, so precisely the last record,
  // 0040 0150 1892, fits. Window 2 uses two rows a record: the blank row of record 32, then
  // records 33 to 40. Window 3 uses one, so records 24 to 40 remain. Window 4 ends with positions
  // 1984 to 2000, all 0 because the highest position in the example is 1942.
  EXPECT_EQ(ScreenBlock(1, 1, 80, 25),
            "┌─────────────────────────────────Tabulatoren─────────────────────────────────┐ \n"
            "│123456789012345678901234567890123456789012345678901234567890123456789        │ \n"
            "│0001~0083~1942                                                               │ \n"
            "│^..^.^..^.^..^.<.....................................................        │ \n"
            "└─────────────Bewegung mit Cursortasten, Zum nächsten Tab mit CR──────────────┘ \n"
            "┌────Byteweise─────┐┌─────Zeilen───────┐┌─────Analyse──────┐┌────Ergebnis─────┐ \n"
            "│1  -  0           ││                  ││24 * 75 * 859     ││1984 * 0         │ \n"
            "│2  -  0           ││0033 0141 1459    ││25 * 37 * 1108    ││1985 * 0         │ \n"
            "│3  -  4           ││                  ││26 * 31 * 1170    ││1986 * 0         │ \n"
            "│4  -  0           ││0034 0017 1156    ││27 * 79 * 1148    ││1987 * 0         │ \n"
            "│5  -              ││                  ││28 * 209 * 1397   ││1988 * 0         │ \n"
            "│6  -  0           ││0035 0016 1268    ││29 * 47 * 212     ││1989 * 0         │ \n"
            "│7  -  1           ││                  ││30 * 149 * 1170   ││1990 * 0         │ \n"
            "│8  -  5           ││0036 0053 1017    ││31 * 164 * 385    ││1991 * 0         │ \n"
            "│9  -  0           ││                  ││32 * 96 * 200     ││1992 * 0         │ \n"
            "│10  -             ││0037 0175 1089    ││33 * 141 * 1459   ││1993 * 0         │ \n"
            "│11  -  1          ││                  ││34 * 17 * 1156    ││1994 * 0         │ \n"
            "│12  -  8          ││0038 0110 1592    ││35 * 16 * 1268    ││1995 * 0         │ \n"
            "│13  -  9          ││                  ││36 * 53 * 1017    ││1996 * 0         │ \n"
            "│14  -  2          ││0039 0081 0954    ││37 * 175 * 1089   ││1997 * 0         │ \n"
            "│15  -             ││                  ││38 * 110 * 1592   ││1998 * 0         │ \n"
            "│16  -             ││0040 0150 1892    ││39 * 81 * 954     ││1999 * 0         │ \n"
            "│                  ││                  ││40 * 150 * 1892   ││2000 * 0         │ \n"
            "│                  ││                  ││                  ││                 │ \n"
            "└──zorvinta.txt────┘└──zorvinta.txt────┘└──zorvinta.txt────┘└───lektion.lis───┘ \n");
  // The same colours as at the question except in rows 10 to 12, where the cells under the closed
  // box must be blue again. The ruler's window stays open and cyan to the end, and scrolling in
  // windows 1 to 4 must leave no cell with another background.
  EXPECT_EQ(ColourBlock(1, 1, 80, 25, ScreenColours),
            "ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc.\n"
            "ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc.\n"
            "ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc.\n"
            "ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc.\n"
            "ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc.\n"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n"
            "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.\n");
}

}  // namespace
