// Labels that cannot show their whole text, for the tests of the windows
// laid out from templates.
#pragma once

#include <QFontMetrics>
#include <QLabel>
#include <QWidget>
#include <string>
#include <vector>

namespace qttest {

// The labels under the widget whose text is wider than the label (or, for a
// label that wraps, taller), as "text (needed > width)".
inline std::vector<std::string> CutLabels(const QWidget& root) {
    std::vector<std::string> cut;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&root) || label->text().isEmpty() || !label->pixmap().isNull())
            continue;
        QString shown = label->text();
        // A '&' is a mnemonic only on a label that names another control.
        if (label->buddy())
            shown.remove(QLatin1Char('&'));
        const QFontMetrics metrics(label->font());
        const QRect room = label->contentsRect();
        if (label->wordWrap()) {
            const int needed = label->heightForWidth(room.width());
            if (needed > room.height())
                cut.push_back(shown.toStdString() + " (height " + std::to_string(needed) + " > " +
                              std::to_string(room.height()) + ")");
            continue;
        }
        for (const QString& line : shown.split(QLatin1Char('\n'))) {
            const int needed = metrics.horizontalAdvance(line);
            if (needed > room.width())
                cut.push_back(line.toStdString() + " (" + std::to_string(needed) + " > " +
                              std::to_string(room.width()) + ")");
        }
    }
    return cut;
}

inline std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines)
        all += "\n  " + line;
    return all;
}

}  // namespace qttest
