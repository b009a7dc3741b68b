/*
 * Paints a closed combo box with its text cut at the front, and picks the icons for its items.
 * ShowTextEndInClosedList hangs an event filter on the list, and that filter paints in place of
 * the list's own paint handler. ClosedListText asks the same option builder as the filter, so it
 * returns the text that is painted. The filter is installed once per list, marked by a dynamic
 * property, while tooltips are copied afresh at each call.
 */
#include "ui/qt/DriveList.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include "ui/qt/EventGuard.h"

namespace UL {
namespace {

QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback) {
    const QIcon themed = QIcon::fromTheme(QString::fromLatin1(name));
    return themed.isNull() ? QApplication::style()->standardIcon(fallback) : themed;
}

// The style option of the closed list as the list itself would make it,
// with the text elided at its start.
QStyleOptionComboBox ClosedListOption(const QComboBox& list) {
    QStyleOptionComboBox option;
    option.initFrom(&list);
    option.editable = false;
    option.frame = list.hasFrame();
    option.subControls = QStyle::SC_All;
    option.iconSize = list.iconSize();
    if (list.view() && list.view()->isVisible())
        option.state |= QStyle::State_On;
    const int index = list.currentIndex();
    if (index >= 0) {
        option.currentIcon = list.itemIcon(index);
        option.currentText = list.itemText(index);
    }
    // The style works out the text field from the frame, state and sub-controls, so these have to
    // be in the option before this call.
    QRect text = list.style()->subControlRect(QStyle::CC_ComboBox, &option,
                                              QStyle::SC_ComboBoxEditField, &list);
    // Room for the icon and a gap comes off the text: a field 150 wide with a 16 pixel icon keeps
    // 130, and the text is elided to 128.
    if (!option.currentIcon.isNull())
        text.setLeft(text.left() + option.iconSize.width() + 4);
    option.currentText =
        list.fontMetrics().elidedText(option.currentText, Qt::ElideLeft, text.width() - 2);
    return option;
}

class CClosedListPainter : public QObject {
public:
    explicit CClosedListPainter(QComboBox* list) : QObject(list) {}

protected:
    // The cast holds because the filter is installed on combo boxes only. Returning true keeps the
    // paint event from the list, which would otherwise draw its own text over this one; that is so
    // even when the drawing throws, as GuardEvent swallows the exception.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* list = static_cast<QComboBox*>(watched);
        if (event->type() == QEvent::Paint) {
            GuardEvent([list] {
                QStylePainter painter(list);
                const QStyleOptionComboBox option = ClosedListOption(*list);
                painter.drawComplexControl(QStyle::CC_ComboBox, option);
                painter.drawControl(QStyle::CE_ComboBoxLabel, option);
            });
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

QIcon DriveIcon(EDriveKind kind) {
    // FOLDER leaves the switch for the code below, and so would a value outside the enumeration,
    // so an icon is returned in either case.
    switch (kind) {
        case EDriveKind::REMOVABLE:
            return ThemeIcon("drive-removable-media", QStyle::SP_DriveFDIcon);
        case EDriveKind::FIXED:
            return ThemeIcon("drive-harddisk", QStyle::SP_DriveHDIcon);
        case EDriveKind::FOLDER:
            break;
    }
    QIcon icon = ThemeIcon("folder", QStyle::SP_DirIcon);
    const QIcon open = ThemeIcon("folder-open", QStyle::SP_DirOpenIcon);
    for (const int size : {16, 24, 32})
        icon.addPixmap(open.pixmap(size), QIcon::Selected);
    return icon;
}

void ShowTextEndInClosedList(QComboBox* list) {
    if (!list)
        return;
    const char* const installed = "kdClosedListPainter";
    // Without this mark a second call would add another filter and another connection. Both belong
    // to the list and end with it.
    if (!list->property(installed).toBool()) {
        list->setProperty(installed, true);
        auto* painter = new CClosedListPainter(list);
        list->installEventFilter(painter);
        QObject::connect(list, QOverload<int>::of(&QComboBox::currentIndexChanged), list,
                         [list](int index) { list->setToolTip(list->itemText(index)); });
    }
    // An item's tooltip is a copy of its text and does not follow later changes, so it is written
    // again for all items.
    for (int i = 0; i < list->count(); ++i)
        list->setItemData(i, list->itemText(i), Qt::ToolTipRole);
    list->setToolTip(list->currentIndex() >= 0 ? list->currentText() : QString());
    list->update();
}

QString ClosedListText(const QComboBox& list) {
    return ClosedListOption(list).currentText;
}

}  // namespace UL
