// The size of the text page: 80 x 25 cells of two bytes (character, attribute),
// row by row. Shared by the page (console/page.h) and the renderer.
#pragma once

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;
constexpr int PageSize = ScreenColumns * ScreenRows * 2;
