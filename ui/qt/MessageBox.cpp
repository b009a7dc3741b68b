/*
 * Shows a modal message box and turns the way it ended into one of the program's result codes.
 * CTextDialog::Show picks the button set and the icon, runs the box, and then asks CBox whether it
 * was closed, an answer that takes precedence over the button Qt reports as clicked.
 */
#include "ui/qt/MessageBox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>

#include "ui/core/ApplicationName.h"

namespace UL {
namespace {

// Closing the box is a choice of its own (Qt would take the No button for it).
class CBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    bool WasClosed() const { return m_closed; }

protected:
    void closeEvent(QCloseEvent* event) override {
        m_closed = true;
        // Passes over QMessageBox's own handler, which would record its escape button as the one
        // clicked.
        QDialog::closeEvent(event);
    }

private:
    bool m_closed = false;
};

}  // namespace

int CTextDialog::Show(int buttons, int icon, const std::string& text) {
    QMessageBox::StandardButtons set;
    switch (buttons) {
        case BUTTONS_OK_CANCEL:
            set = QMessageBox::Ok | QMessageBox::Cancel;
            break;
        case BUTTONS_YES_NO:
            set = QMessageBox::Yes | QMessageBox::No;
            break;
        case BUTTONS_YES_NO_CANCEL:
            set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
            break;
        default:
            set = QMessageBox::Ok;
            break;
    }
    const QMessageBox::Icon shown = icon == ICON_QUESTION ? QMessageBox::Question
                                    : icon == ICON_ERROR  ? QMessageBox::Critical
                                                          : QMessageBox::Warning;
    // An open modal dialog is preferred as parent, so that the box belongs to the window that
    // currently holds the input.
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent)
        parent = QApplication::activeWindow();
    CBox box(shown, QString::fromUtf8(kApplicationName), QString::fromStdString(text), set, parent);
    // By default Qt guesses the format, and text that looks like HTML would lose its tags.
    box.setTextFormat(Qt::PlainText);
    box.exec();
    QAbstractButton* clicked = box.WasClosed() ? nullptr : box.clickedButton();
    switch (clicked ? box.standardButton(clicked) : QMessageBox::NoButton) {
        case QMessageBox::Ok:
            return RESULT_OK;
        case QMessageBox::Yes:
            return RESULT_YES;
        case QMessageBox::No:
            return RESULT_NO;
        case QMessageBox::NoButton:
            // No button was chosen: an OK-only box still answers OK, while a closed Yes/No box
            // answers Cancel, not No.
            return set == QMessageBox::Ok ? RESULT_OK : RESULT_CANCEL;
        default:
            return RESULT_CANCEL;
    }
}

}  // namespace UL
