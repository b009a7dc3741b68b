// Lays out the program's dialog templates (ui/core/DialogTemplates.h) as Qt
// widgets: every control becomes a child widget of the dialog at its
// template position, dialog units converted with the dialog font's base
// units.
//
// The base units are fixed at 6 x 13 pixels for an 8-point template font
// (scaled by the point size for others), the units the program's pictures
// are drawn for, so that every form keeps its proportions on any machine.
// The dialog font is the interface's sans-serif font at the largest pixel
// size whose own base units fit within those, so that no text overflows its
// control.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>
#include <utility>
#include <vector>

#include "ui/core/DialogTemplates.h"

class QWidget;

namespace platform {

struct CBaseUnits {
    int x = 0;  // pixels per 4 horizontal dialog units
    int y = 0;  // pixels per 8 vertical dialog units
};

// The base units of a template font of that point size.
CBaseUnits DialogBaseUnits(int pointSize);
// The base units measured from a font: the average width of the 52 Latin
// letters, and the line height.
CBaseUnits MeasureBaseUnits(const QFont& font);
// The dialog font for a template font of that point size.
QFont DialogFont(int pointSize);

// Dialog units to pixels, each value rounded half away from zero.
int DialogUnitsToPixelsX(int units, const CBaseUnits& base);
int DialogUnitsToPixelsY(int units, const CBaseUnits& base);
QRect DialogUnitsToPixels(int x, int y, int cx, int cy, const CBaseUnits& base);

// The controls made for a template, in template order.
class CDialogLayout {
public:
    // The first control of that id, null when there is none.
    QWidget* Find(int id) const;
    // Every control with its id.
    const std::vector<std::pair<int, QWidget*>>& GetControls() const { return m_controls; }
    const CBaseUnits& GetBaseUnits() const { return m_baseUnits; }
    QSize GetClientSize() const { return m_clientSize; }

private:
    friend CDialogLayout LayOutDialog(const UL::CDialogTemplateData&, QWidget*);
    std::vector<std::pair<int, QWidget*>> m_controls;
    CBaseUnits m_baseUnits;
    QSize m_clientSize;
};

// Gives the widget the template's font, caption and fixed client size, and
// makes its controls: static texts and icons as labels (right-aligned,
// centred or left as the style says; a label's '&' marks a mnemonic once the
// label is given a buddy, and shows as it is otherwise), push buttons (the default one made the dialog's default; no button
// takes Enter merely by having the focus), combo boxes, edits and progress
// bars. Each control's object name is "item<id>". Controls without the
// visible style are hidden, those with the disabled style disabled.
CDialogLayout LayOutDialog(const UL::CDialogTemplateData& dialog, QWidget* widget);

}  // namespace platform
