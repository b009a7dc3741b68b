// The pad matrix on screen: a widget exactly the size of the "Background"
// picture that draws the matrix (background, then each pad's frame) and hands
// its mouse and key events to it as the program's input records. The pads'
// origin is the widget's top left; a window places the widget where the
// matrix belongs (the main form puts it 64 pixels down, centred).
#pragma once

#include <QWidget>

#include <boost/shared_ptr.hpp>

#include "card/domain/Pads.h"

namespace KD {
class AController;
class CPlayer;
}  // namespace KD

namespace UL {

class CPadMatrixWidget : public QWidget, public KD::IPadContainerView {
public:
    // Builds the matrix (margin 5, spacing 10) with the selection and
    // execute listeners on the controller and the player, which must outlive
    // the widget. The pictures must be loaded first: they give the size.
    CPadMatrixWidget(KD::AController* controller, KD::CPlayer* player, QWidget* parent = nullptr);

    KD::CPadMatrix& GetMatrix() { return *m_matrix; }

    // Every pad from the controller's model: enabled when a bank is
    // selected, lit when its record holds a sample, the model's pad selected
    // (none when it has none); then redrawn.
    void RefreshPads();

    void InvalidatePadRect(const UL::CRect& rect, bool erase) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void ForwardMouse(QMouseEvent* event);
    void ForwardKey(QKeyEvent* event);

    KD::AController* m_controller;
    boost::shared_ptr<KD::CPadMatrix> m_matrix;
};

}  // namespace UL
