// The column layout and the first input line (see layout.h).
#include "conversion/layout.h"

namespace {

// The module's state, for the whole run.
struct LayoutState {
  ColumnLayoutRecord ColumnLayout = DefaultColumnLayout;
  std::string FirstLine;
};
LayoutState Layout;

}  // namespace

const ColumnLayoutRecord& ColumnLayout() { return Layout.ColumnLayout; }
void SetColumnLayout(const ColumnLayoutRecord& layout) { Layout.ColumnLayout = layout; }
const std::string& FirstLine() { return Layout.FirstLine; }
void SetFirstLine(std::string_view line) { Layout.FirstLine = line; }
void ResetColumnLayout() { Layout = {}; }
