// The page against a straightforward model of it: random sequences of window
// changes, writes with controls, clears, cursor moves, colour changes and whole
// page writes, run on the page and on a model that scrolls by moving every row.
// After each operation the snapshot, every cell, the cursor and the window must
// agree; and every frame the page offers to the backend in the middle of an
// operation must show a state the model passes through (the page after some
// whole byte of that operation). The windows mix the run's five interiors,
// overlapping and nested rectangles, more disjoint windows than the page keeps
// scrolled rectangles for, single rows and columns, and random ones.
//
// The divisions of this file, in order; new code goes into the one it serves:
//   The model               the page as the console's rules describe it
//   Frames the page offers  the frames recorded while an operation runs
//   Random operations       the windows, the sequences and one step on both,
//                           then the checks (Agrees) and the tests
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "console/backend.h"
#include "console/headless/headless.h"
#include "console/page.h"

namespace {

// ----- The model: the page as the console's rules describe it -----

struct Model {
  uint8_t Cells[PageSize];
  int X1, Y1, X2, Y2;
  int CursorX, CursorY;  // screen coordinates
  uint8_t Attribute;
};

uint8_t* ModelCell(Model& m, int x, int y) { return &m.Cells[((y - 1) * ScreenColumns + (x - 1)) * 2]; }

void ModelReset(Model& m) {
  for (int i = 0; i < PageSize; i += 2) {
    m.Cells[i] = ' ';
    m.Cells[i + 1] = StartupAttributeDefault;
  }
  m.X1 = 1;
  m.Y1 = 1;
  m.X2 = ScreenColumns;
  m.Y2 = ScreenRows;
  m.CursorX = 1;
  m.CursorY = 1;
  m.Attribute = StartupAttributeDefault;
}

void ModelBlankRow(Model& m, int y) {
  for (int x = m.X1; x <= m.X2; ++x) {
    ModelCell(m, x, y)[0] = ' ';
    ModelCell(m, x, y)[1] = m.Attribute;
  }
}

void ModelLineFeed(Model& m) {
  if (m.CursorY < m.Y2) {
    ++m.CursorY;
    return;
  }
  for (int y = m.Y1; y < m.Y2; ++y)
    std::memmove(ModelCell(m, m.X1, y), ModelCell(m, m.X1, y + 1), static_cast<size_t>(m.X2 - m.X1 + 1) * 2);
  ModelBlankRow(m, m.Y2);
}

void ModelByte(Model& m, uint8_t c) {
  switch (c) {
    case 13:
      m.CursorX = m.X1;
      break;
    case 10:
      ModelLineFeed(m);
      break;
    case 8:
      if (m.CursorX > m.X1) --m.CursorX;
      break;
    case 7:
      break;
    default:
      ModelCell(m, m.CursorX, m.CursorY)[0] = c;
      ModelCell(m, m.CursorX, m.CursorY)[1] = m.Attribute;
      if (++m.CursorX > m.X2) {
        m.CursorX = m.X1;
        ModelLineFeed(m);
      }
  }
}

// ----- Frames the page offers while an operation runs -----

struct Shown {
  uint8_t Cells[PageSize];
  int CursorX, CursorY;
};

struct FrameLog {
  std::vector<Shown> Frames;
};

FrameLog Offered;

void RecordFrame(bool /*force*/) {
  Shown s;
  ConsoleReadPage(s.Cells);
  s.CursorX = ConsoleScreenCursorX();
  s.CursorY = ConsoleScreenCursorY();
  Offered.Frames.push_back(s);
}

ConsoleBackend Recorder;

bool SameAsModel(const Shown& s, const Model& m) {
  return s.CursorX == m.CursorX && s.CursorY == m.CursorY && std::memcmp(s.Cells, m.Cells, PageSize) == 0;
}

// ----- Random operations -----

struct Rect {
  int X1, Y1, X2, Y2;
};

std::vector<Rect> WindowPool() {
  std::vector<Rect> pool = {
      {2, 7, 19, 24},  {22, 7, 39, 24},  {42, 7, 59, 24},  {62, 7, 78, 24}, {2, 2, 78, 4},   // the run's interiors
      {1, 1, 80, 25},  {1, 6, 20, 25},   {15, 10, 45, 20}, {2, 7, 19, 15},  {5, 3, 60, 3},   // full, nested, crossing
      {70, 1, 70, 25}, {80, 25, 80, 25}, {0, 1, 10, 10},   {10, 10, 5, 12}, {1, 1, 81, 25},  // thin, one cell, invalid
  };
  for (int i = 0; i < 10; ++i) pool.push_back({1 + 8 * i, 21, 8 + 8 * i, 23});  // more than the page keeps rings for
  return pool;
}

struct Sequence {
  std::mt19937 Random;
  std::vector<Rect> Pool = WindowPool();
  std::vector<std::string> Log;

  explicit Sequence(unsigned seed) : Random(seed) {}
  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(Random); }

  // A byte to write: mostly printable, often a control, sometimes any byte.
  uint8_t AnyByte() {
    const int kind = Between(0, 19);
    if (kind < 12) return static_cast<uint8_t>(Between('0', 'z'));
    if (kind < 14) return 13;
    if (kind < 16) return 10;
    if (kind < 17) return 8;
    if (kind < 18 && Between(0, 9) == 0) return 7;
    return static_cast<uint8_t>(Between(0, 255));
  }

  std::string Text(int maxLength) {
    std::string text;
    const int n = Between(0, maxLength);
    for (int i = 0; i < n; ++i) text.push_back(static_cast<char>(AnyByte()));
    return text;
  }
};

std::string Printable(const std::string& text) {
  std::ostringstream out;
  for (unsigned char c : text) {
    if (c >= 32 && c < 127) {
      out << c;
    } else {
      out << "\\x" << std::hex << static_cast<int>(c) << std::dec;
    }
  }
  return out.str();
}

// Runs the bytes on the model, keeping every state it passes through.
void ModelWrite(Model& m, const std::string& bytes, std::vector<Model>& states) {
  for (unsigned char c : bytes) {
    ModelByte(m, c);
    states.push_back(m);
  }
}

// One random operation on both; states receives the model's states during it,
// the one before it first.
void Step(Sequence& seq, Model& m, std::vector<Model>& states) {
  states.assign(1, m);
  std::ostringstream op;
  const int choice = seq.Between(0, 99);
  if (choice < 14) {
    const Rect r = seq.Between(0, 4) == 0
                       ? Rect{seq.Between(0, 81), seq.Between(0, 26), seq.Between(0, 81), seq.Between(0, 26)}
                       : seq.Pool[static_cast<size_t>(seq.Between(0, static_cast<int>(seq.Pool.size()) - 1))];
    op << "SetWindow(" << r.X1 << ", " << r.Y1 << ", " << r.X2 << ", " << r.Y2 << ")";
    ConsoleSetWindow(r.X1, r.Y1, r.X2, r.Y2);
    if (r.X1 >= 1 && r.Y1 >= 1 && r.X2 <= ScreenColumns && r.Y2 <= ScreenRows && r.X1 <= r.X2 && r.Y1 <= r.Y2) {
      m.X1 = r.X1;
      m.Y1 = r.Y1;
      m.X2 = r.X2;
      m.Y2 = r.Y2;
      m.CursorX = r.X1;
      m.CursorY = r.Y1;
    }
  } else if (choice < 40) {
    const std::string text = seq.Text(seq.Between(0, 9) == 0 ? 600 : 40);
    op << "WriteText(\"" << Printable(text) << "\")";
    ConsoleWriteText(text);
    ModelWrite(m, text, states);
  } else if (choice < 55) {
    const uint8_t c = seq.AnyByte();
    op << "WriteChar(" << static_cast<int>(c) << ")";
    ConsoleWriteChar(c);
    ModelWrite(m, std::string(1, static_cast<char>(c)), states);
  } else if (choice < 68) {
    ConsoleWriteLineEnd();
    op << "WriteLineEnd()";
    ModelWrite(m, "\r\n", states);
  } else if (choice < 76) {
    const long values[] = {0,   7,    -5,    9,        10,       99,
                           100, -100, 65535, LONG_MIN, LONG_MAX, static_cast<long>(seq.Random()) - 0x7FFFFFFF};
    const long value = values[seq.Between(0, 11)];
    op << "WriteNumber(" << value << ")";
    ConsoleWriteNumber(value);
    ModelWrite(m, std::to_string(value), states);
  } else if (choice < 80) {
    op << "Clear()";
    ConsoleClear();
    for (int y = m.Y1; y <= m.Y2; ++y) ModelBlankRow(m, y);
    m.CursorX = m.X1;
    m.CursorY = m.Y1;
  } else if (choice < 88) {
    const int x = seq.Between(-1, 82);
    const int y = seq.Between(-1, 26);
    op << "GotoXY(" << x << ", " << y << ")";
    ConsoleGotoXY(x, y);
    if (x >= 1 && y >= 1 && x <= m.X2 - m.X1 + 1 && y <= m.Y2 - m.Y1 + 1) {
      m.CursorX = m.X1 + x - 1;
      m.CursorY = m.Y1 + y - 1;
    }
  } else if (choice < 94) {
    const int colour = seq.Between(0, 255);
    const bool fore = seq.Between(0, 1) == 0;
    op << (fore ? "SetForeground(" : "SetBackground(") << colour << ")";
    if (fore) {
      ConsoleSetForeground(colour);
    } else {
      ConsoleSetBackground(colour);
    }
    m.Attribute = ConsoleAttribute();  // the colour rules have their own tests
  } else if (choice < 97) {
    // A pushed screen put back: a snapshot from some steps ago, a little changed.
    uint8_t page[PageSize];
    ConsoleReadPage(page);
    for (int i = 0; i < 20; ++i) page[seq.Between(0, PageSize - 1)] = static_cast<uint8_t>(seq.Between(0, 255));
    op << "WritePage(snapshot with 20 bytes changed)";
    ConsoleWritePage(page);
    std::memcpy(m.Cells, page, PageSize);
  } else {
    op << "TakeStartupAttribute()";
    ConsoleTakeStartupAttribute();
    const uint8_t expected = ModelCell(m, m.CursorX, m.CursorY)[1] & 0x7F;
    EXPECT_EQ(ConsoleStartupAttribute(), expected) << "the cell under the cursor read through the rings";
    m.Attribute = expected;
  }
  states.push_back(m);
  seq.Log.push_back(op.str());
}

std::string RecentOps(const Sequence& seq) {
  std::ostringstream out;
  const size_t from = seq.Log.size() > 12 ? seq.Log.size() - 12 : 0;
  for (size_t i = from; i < seq.Log.size(); ++i) out << "  #" << i << " " << seq.Log[i] << "\n";
  return out.str();
}

std::string FirstDifference(const uint8_t* page, const Model& m) {
  for (int i = 0; i < PageSize; ++i) {
    if (page[i] != m.Cells[i]) {
      std::ostringstream out;
      out << "cell (" << (i / 2) % ScreenColumns + 1 << ", " << i / 2 / ScreenColumns + 1 << ") "
          << (i % 2 ? "attribute " : "character ") << static_cast<int>(page[i]) << ", model "
          << static_cast<int>(m.Cells[i]);
      return out.str();
    }
  }
  return "none";
}

// The page and the model agree on everything that can be read back.
::testing::AssertionResult Agrees(const Model& m, bool everyCell) {
  uint8_t page[PageSize];
  ConsoleReadPage(page);
  if (std::memcmp(page, m.Cells, PageSize) != 0)
    return ::testing::AssertionFailure() << "snapshot differs at " << FirstDifference(page, m);
  if (ConsoleScreenCursorX() != m.CursorX || ConsoleScreenCursorY() != m.CursorY)
    return ::testing::AssertionFailure() << "cursor (" << ConsoleScreenCursorX() << ", " << ConsoleScreenCursorY()
                                         << "), model (" << m.CursorX << ", " << m.CursorY << ")";
  if (ConsoleWhereX() != m.CursorX - m.X1 + 1 || ConsoleWhereY() != m.CursorY - m.Y1 + 1)
    return ::testing::AssertionFailure() << "cursor within the window differs";
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  ConsoleGetWindow(x1, y1, x2, y2);
  if (x1 != m.X1 || y1 != m.Y1 || x2 != m.X2 || y2 != m.Y2) return ::testing::AssertionFailure() << "window differs";
  if (everyCell) {
    for (int y = 1; y <= ScreenRows; ++y) {
      for (int x = 1; x <= ScreenColumns; ++x) {
        const uint8_t* cell = &m.Cells[((y - 1) * ScreenColumns + (x - 1)) * 2];
        if (ConsoleScreenChar(x, y) != cell[0] || ConsoleScreenAttr(x, y) != cell[1])
          return ::testing::AssertionFailure() << "cell getters differ at (" << x << ", " << y << ")";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Every frame offered during the step shows one of the model's states of that
// step, in order.
::testing::AssertionResult FramesWereModelStates(const std::vector<Model>& states) {
  size_t next = 0;
  for (size_t f = 0; f < Offered.Frames.size(); ++f) {
    while (next < states.size() && !SameAsModel(Offered.Frames[f], states[next])) ++next;
    if (next == states.size())
      return ::testing::AssertionFailure() << "frame " << f << " of " << Offered.Frames.size()
                                           << " shows a page the model never held during the step";
  }
  return ::testing::AssertionSuccess();
}

class PageModel : public ::testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override {
    HeadlessStart(true);
    Recorder = HeadlessBackend;
    Recorder.Present = RecordFrame;
    ConsoleSetBackend(&Recorder);
  }
  void TearDown() override { ConsoleSetBackend(&HeadlessBackend); }
};

TEST_P(PageModel, RandomOperationsMatchTheModel) {
  Sequence seq(GetParam());
  Model m;
  ModelReset(m);
  std::vector<Model> states;
  for (int i = 0; i < 1500; ++i) {
    Offered.Frames.clear();
    Step(seq, m, states);
    ASSERT_TRUE(FramesWereModelStates(states)) << "seed " << GetParam() << ", after:\n" << RecentOps(seq);
    ASSERT_TRUE(Agrees(m, i % 25 == 0)) << "seed " << GetParam() << ", after:\n" << RecentOps(seq);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, PageModel, ::testing::Range(1u, 41u),
                         [](const ::testing::TestParamInfo<unsigned>& param) {
                           return "Seed" + std::to_string(param.param);
                         });

// The pass's pattern: windows 1 to 3 selected in turn, each scrolled by many
// rows, with frames taken in between; then the full screen written over all
// three, and a box drawn across them from a pushed snapshot.
TEST_F(PageModel, WindowsScrolledInTurnThenOverwrittenFromTheFullScreen) {
  Model m;
  ModelReset(m);
  std::vector<Model> states;
  const Rect windows[] = {{2, 7, 19, 24}, {22, 7, 39, 24}, {42, 7, 59, 24}};
  for (int record = 0; record < 300; ++record) {
    for (const Rect& w : windows) {
      ConsoleSetWindow(w.X1, w.Y1, w.X2, w.Y2);
      m.X1 = w.X1, m.Y1 = w.Y1, m.X2 = w.X2, m.Y2 = w.Y2, m.CursorX = w.X1, m.CursorY = w.Y2;
      ConsoleGotoXY(1, w.Y2 - w.Y1 + 1);
      const std::string line = std::to_string(record) + "  -  " + std::to_string(record * 7) + "\r\n";
      ConsoleWriteText(line);
      ModelWrite(m, line, states);
    }
    ASSERT_TRUE(Agrees(m, record % 50 == 0)) << "record " << record;
  }
  uint8_t saved[PageSize];
  ConsoleReadPage(saved);
  ConsoleSetWindow(1, 1, 80, 25);
  m.X1 = 1, m.Y1 = 1, m.X2 = 80, m.Y2 = 25, m.CursorX = 1, m.CursorY = 1;
  ConsoleGotoXY(10, 12);
  m.CursorX = 10, m.CursorY = 12;
  const std::string across(50, '#');
  ConsoleWriteText(across);
  ModelWrite(m, across, states);
  ASSERT_TRUE(Agrees(m, true)) << "after writing across the three windows";
  ConsoleWritePage(saved);
  std::memcpy(m.Cells, saved, PageSize);
  ASSERT_TRUE(Agrees(m, true)) << "after putting the snapshot back";
  ConsoleSetWindow(22, 7, 39, 24);
  m.X1 = 22, m.Y1 = 7, m.X2 = 39, m.Y2 = 24, m.CursorX = 22, m.CursorY = 7;
  ConsoleWriteText("\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\nafter");
  ModelWrite(m, "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\nafter", states);
  ASSERT_TRUE(Agrees(m, true)) << "scrolling again after the snapshot";
}

// Ten disjoint windows scrolled in turn, by different amounts, more than the
// page keeps rings for: the oldest rings are put back in place as new ones are
// needed, and every window still shows its rows in order.
TEST_F(PageModel, MoreScrolledWindowsThanRings) {
  Model m;
  ModelReset(m);
  std::vector<Model> states;
  for (int round = 0; round < 6; ++round) {
    for (int i = 0; i < 10; ++i) {
      const Rect w = {1 + 8 * i, 2 + (i % 2) * 10, 8 + 8 * i, 6 + (i % 2) * 10 + i % 3};
      ConsoleSetWindow(w.X1, w.Y1, w.X2, w.Y2);
      m.X1 = w.X1, m.Y1 = w.Y1, m.X2 = w.X2, m.Y2 = w.Y2, m.CursorX = w.X1, m.CursorY = w.Y1;
      std::string text;
      for (int line = 0; line < 3 + (round + i) % 7; ++line)
        text += std::to_string(round * 100 + i * 10 + line) + "\r\n";
      ConsoleWriteText(text);
      ModelWrite(m, text, states);
      ASSERT_TRUE(Agrees(m, true)) << "round " << round << ", window " << i;
    }
  }
}

// A window that differs from a scrolled window in one coordinate only (the
// other three the same) is a window of its own: the scrolled one's rows are
// put back in place before it is written, and both scroll correctly after.
TEST_F(PageModel, WindowsDifferingFromAScrolledOneInOneCoordinate) {
  const Rect scrolled = {22, 7, 39, 24};
  for (const Rect& other : {Rect{23, 7, 39, 24}, Rect{22, 8, 39, 24}, Rect{22, 7, 30, 24}, Rect{22, 7, 39, 20}}) {
    HeadlessStart(true);
    ConsoleSetBackend(&Recorder);
    Model m;
    ModelReset(m);
    std::vector<Model> states;
    for (const Rect& w : {scrolled, other, scrolled, other}) {
      ConsoleSetWindow(w.X1, w.Y1, w.X2, w.Y2);
      m.X1 = w.X1, m.Y1 = w.Y1, m.X2 = w.X2, m.Y2 = w.Y2, m.CursorX = w.X1, m.CursorY = w.Y1;
      std::string text;
      // Each row as wide as the window less one, its own letter after the number.
      for (int line = 0; line < 23; ++line) {
        std::string row = std::to_string(w.X2 * 100 + line);
        row.resize(static_cast<std::size_t>(w.X2 - w.X1), static_cast<char>('a' + line));
        text += row + "\r\n";
      }
      ConsoleWriteText(text);
      ModelWrite(m, text, states);
      ASSERT_TRUE(Agrees(m, true)) << "window (" << w.X1 << ", " << w.Y1 << ", " << w.X2 << ", " << w.Y2 << ") after ("
                                   << other.X1 << ", " << other.Y1 << ", " << other.X2 << ", " << other.Y2 << ")";
    }
  }
}

}  // namespace
