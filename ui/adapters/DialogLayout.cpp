/*
 * Turns a dialog template into Qt widgets placed on a window of fixed size. LayOutDialog derives
 * the pixel size of a dialog unit from the template's point size, sets a font shrunk to fit those
 * units, then creates and places one widget for each item. The units do not depend on the font the
 * system offers, so converted positions stay the same whichever font is in use. The widgets belong
 * to the parent passed in; the returned layout only points to them and must not be used to reach
 * them once that parent is gone.
 */
#include "ui/adapters/DialogLayout.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <cmath>
#include <cstring>

namespace platform {
namespace {

// Multiplies in 64 bits and rounds to the nearest whole number, halves away from zero: 6 * 9 / 8
// is (54 + 4) / 8 = 7. Negative products are rounded as positive ones, so -x gives the negative of
// x. The denominator must be positive.
int MulDivRounded(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : -((-product + half) / denominator));
}

QString Text(const char* utf8) {
    return utf8 ? QString::fromUtf8(utf8) : QString();
}

// The parent owns the new widget. A class not handled here becomes a plain QWidget, so every item
// still has a widget to place and find.
QWidget* MakeControl(const UL::CDialogItemData& item, QWidget* parent) {
    const std::uint32_t style = item.style;
    if (item.classOrdinal == UL::CLASS_STATIC) {
        auto* label = new QLabel(parent);
        const std::uint32_t kind = style & UL::STATIC_KIND_MASK;
        if (kind == UL::STATIC_ICON) {
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            return label;
        }
        // Without this QLabel guesses the format, and text that looks like markup would be
        // rendered instead of shown.
        label->setTextFormat(Qt::PlainText);
        label->setText(Text(item.text));
        const Qt::Alignment horizontal = kind == UL::STATIC_RIGHT    ? Qt::AlignRight
                                         : kind == UL::STATIC_CENTER ? Qt::AlignHCenter
                                                                     : Qt::AlignLeft;
        label->setAlignment(horizontal | Qt::AlignTop);
        return label;
    }
    if (item.classOrdinal == UL::CLASS_BUTTON) {
        auto* button = new QPushButton(Text(item.text), parent);
        // Inside a QDialog push buttons are auto-default, so Enter could press whichever has the
        // focus; only the button the template marks is to be the default.
        button->setAutoDefault(false);
        button->setDefault((style & UL::BUTTON_KIND_MASK) == UL::BUTTON_DEFAULT_PUSH);
        button->setFocusPolicy((style & UL::STYLE_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
        return button;
    }
    if (item.classOrdinal == UL::CLASS_COMBOBOX ||
        (item.classOrdinal == UL::CLASS_NAMED && item.className &&
         std::strcmp(item.className, "ComboBoxEx32") == 0)) {
        auto* combo = new QComboBox(parent);
        combo->setEditable((style & UL::COMBO_KIND_MASK) != UL::COMBO_DROPDOWN_LIST);
        return combo;
    }
    if (item.classOrdinal == UL::CLASS_EDIT)
        return new QLineEdit(Text(item.text), parent);
    if (item.classOrdinal == UL::CLASS_NAMED && item.className &&
        std::strcmp(item.className, "msctls_progress32") == 0) {
        auto* bar = new QProgressBar(parent);
        bar->setTextVisible(false);
        bar->setRange(0, 100);
        bar->setValue(0);
        return bar;
    }
    return new QWidget(parent);
}

// A font whose letters are wider than the template's own (as many are, in
// digits and capitals) would cut a label's text short: the label's font
// gets smaller until its text fits the template's width.
void FitLabelText(QLabel& label, const UL::CDialogItemData& item, int width) {
    if (!item.text || (item.style & UL::STATIC_KIND_MASK) == UL::STATIC_ICON)
        return;
    QString shown = QString::fromUtf8(item.text);
    if ((item.style & UL::STATIC_NOPREFIX) == 0)
        shown.remove(QLatin1Char('&'));
    QFont font = label.font();
    // pixelSize is -1 for a font set in points; QFontInfo then gives the size really used.
    int pixels = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    while (pixels > 6 && QFontMetrics(font).horizontalAdvance(shown) > width) {
        font.setPixelSize(--pixels);
        label.setFont(font);
    }
}

}  // namespace

CBaseUnits DialogBaseUnits(int pointSize) {
    // The base is 6 by 13 pixels at 8 points, also used when no size is given. At 9 points it
    // becomes 7 by 15.
    if (pointSize <= 0)
        pointSize = 8;
    return CBaseUnits{MulDivRounded(6, pointSize, 8), MulDivRounded(13, pointSize, 8)};
}

CBaseUnits MeasureBaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Half of the average width per letter pair, rounded: the 52 letters at 338 pixels give 13,
    // and (13 + 1) / 2 = 7.
    return CBaseUnits{(letters / 26 + 1) / 2, metrics.height()};
}

QFont DialogFont(int pointSize) {
    const CBaseUnits target = DialogBaseUnits(pointSize);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Nominal size at 96 pixels per inch, then smaller until the font fits.
    int pixels = MulDivRounded(pointSize > 0 ? pointSize : 8, 96, 72);
    // At 8 points the search starts from 11 pixels (8 * 96 / 72, rounded). It stops at 6, which is
    // accepted without being measured.
    for (; pixels > 6; --pixels) {
        font.setPixelSize(pixels);
        const CBaseUnits measured = MeasureBaseUnits(font);
        if (measured.x <= target.x && measured.y <= target.y)
            break;
    }
    // Needed when the loop runs out: the font then still has the last size tried, one pixel too
    // large.
    font.setPixelSize(pixels);
    return font;
}

int DialogUnitsToPixelsX(int units, const CBaseUnits& base) {
    return MulDivRounded(units, base.x, 4);
}

int DialogUnitsToPixelsY(int units, const CBaseUnits& base) {
    return MulDivRounded(units, base.y, 8);
}

QRect DialogUnitsToPixels(int x, int y, int cx, int cy, const CBaseUnits& base) {
    const int left = DialogUnitsToPixelsX(x, base);
    const int top = DialogUnitsToPixelsY(y, base);
    // Both edges are converted and subtracted, so items that touch in the template also touch in
    // pixels. With base.x 6, x = 1 and cx = 1 give edges 2 and 3 and a width of 1, while
    // converting cx alone would give 2.
    return QRect(left, top, DialogUnitsToPixelsX(x + cx, base) - left,
                 DialogUnitsToPixelsY(y + cy, base) - top);
}

// When several items share an id, the first in template order is returned; null means there is
// none.
QWidget* CDialogLayout::Find(int id) const {
    for (const auto& control : m_controls)
        if (control.first == id)
            return control.second;
    return nullptr;
}

CDialogLayout LayOutDialog(const UL::CDialogTemplateData& dialog, QWidget* widget) {
    CDialogLayout layout;
    layout.m_baseUnits = DialogBaseUnits(dialog.pointSize);
    // Set before the items are made, because they inherit this font and both the combo height and
    // the label fitting are measured with it.
    widget->setFont(DialogFont(dialog.pointSize));
    if (dialog.caption)
        widget->setWindowTitle(QString::fromUtf8(dialog.caption));
    layout.m_clientSize = QSize(DialogUnitsToPixelsX(dialog.cx, layout.m_baseUnits),
                                DialogUnitsToPixelsY(dialog.cy, layout.m_baseUnits));
    widget->setFixedSize(layout.m_clientSize);
    // The order of creation matters: by default Qt takes the tab order and the stacking of
    // siblings from it.
    for (const UL::CDialogItemData& item : dialog.items) {
        QWidget* control = MakeControl(item, widget);
        control->setObjectName(QStringLiteral("item%1").arg(item.id));
        QRect rect = DialogUnitsToPixels(item.x, item.y, item.cx, item.cy, layout.m_baseUnits);
        if (auto* combo = dynamic_cast<QComboBox*>(control)) {
            // The template height includes the dropped list.
            rect.setHeight(std::min(rect.height(), combo->sizeHint().height()));
        }
        control->setGeometry(rect);
        if (auto* label = qobject_cast<QLabel*>(control))
            FitLabelText(*label, item, rect.width());
        // Set explicitly for each item, so that one hidden by the template stays hidden when the
        // window is shown.
        control->setVisible((item.style & UL::STYLE_VISIBLE) != 0);
        control->setEnabled((item.style & UL::STYLE_DISABLED) == 0);
        layout.m_controls.emplace_back(item.id, control);
    }
    return layout;
}

}  // namespace platform
