#include "ui/core/WaitCursor.h"

namespace UL {
namespace {

IWaitCursorDisplay*& CurrentDisplay() {
  static IWaitCursorDisplay* display = nullptr;
  return display;
}

int& Depth() {
  static int depth = 0;
  return depth;
}

}  // namespace

IWaitCursorDisplay* InstallWaitCursorDisplay(IWaitCursorDisplay* display) {
  IWaitCursorDisplay* previous = CurrentDisplay();
  CurrentDisplay() = display;
  return previous;
}

CWaitCursor::CWaitCursor() : display_(CurrentDisplay()) {
  if (Depth()++ == 0 && display_) display_->ShowWaitCursor();
}

CWaitCursor::~CWaitCursor() {
  if (--Depth() == 0 && display_) display_->RestoreCursor();
}

}  // namespace UL
