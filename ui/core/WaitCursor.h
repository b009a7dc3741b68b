// The scoped wait cursor of long operations: shows cursor id 1 (the system
// wait cursor) on the cursor service while it lives. Wait cursors nest; the
// window's own cursor comes back when the last one ends.
#pragma once

#include "ui/core/Cursor.h"

namespace UL {

class CWaitCursor : public ACursorChanger {
public:
    CWaitCursor();
    ~CWaitCursor() override;
};

}  // namespace UL
