// The main window's placement as the settings keep it: "left,top,right,bottom"
// of its normal (not maximised) rectangle, and the rule that puts a stored
// placement back on a screen that exists now.
#pragma once

#include <string>
#include <vector>

#include "ui/core/Geometry.h"

namespace UL {

// The placement stored before the first run.
const std::string& DefaultWindowPosition();  // "0,0,600,400"

// Reads "%d,%d,%d,%d" into left, top, right and bottom in that order, as far
// as the numbers scan: each may be preceded by blanks and a sign; the first
// number that does not scan, or a missing ',', ends the reading, and the
// fields not reached keep their values. Returns how many were read.
int ScanWindowPosition(const std::string& text, CRect& rect);
// "left,top,right,bottom" in decimal.
std::string FormatWindowPosition(const CRect& rect);

// The rectangle moved (and, when larger than the screen, shrunk) so that it
// lies wholly on one of the screens' work areas: the one it overlaps most,
// else the one nearest to it. Unchanged when there are no screens. A
// rectangle narrower or lower than the minimum (an empty or inverted one
// too) takes the minimum's width or height where it stands, no more than the
// screen holds. Any int may stand in the rectangle (it comes from the
// settings file): nothing overflows.
CRect KeepOnScreen(const CRect& rect, const std::vector<CRect>& workAreas,
                   const CSize& minimum = CSize(1, 1));

}  // namespace UL
