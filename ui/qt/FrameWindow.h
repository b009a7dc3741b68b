// The main window's frame and the form view that fills it.
//
// UL::CSDIFrameWndEx is a single-document frame that puts itself back where
// it was: its placement is restored from the settings when it is made (and
// kept on a screen that exists now), "Window/Maximized" and the program's
// "Version/FileVersion" are stored when it closes, "Window/Position" when it
// is destroyed. An empty "Version/FileVersion" marks the program's first run.
//
// The stored position is "left,top,right,bottom" of the whole frame (title
// bar and borders included) in its normal placement. The window system
// tells the borders only once the window is shown: the client size is
// corrected then, and the whole frame is kept on a screen after the view's
// fit and whenever the borders become known. The bar state ("ControlBar")
// is stored when the frame closes.
//
// UL::CFormViewEx is a form: the controls of a dialog template laid out in
// dialog units, the template itself read into a UL::CDialogTemplate at the
// first initial update, the frame fitted to the form on the first run (or
// whenever the derived view asks) and on a double-click, and a layout hook
// at every resize.
#pragma once

#include <QMainWindow>
#include <QSize>
#include <QWidget>

#include "ui/adapters/DialogLayout.h"
#include "ui/core/DialogTemplate.h"
#include "ui/core/Geometry.h"

namespace UL {

class CFormViewEx;

class CSDIFrameWndEx : public QMainWindow {
public:
    // Restores the placement from "Window/Position" (default "0,0,600,400";
    // the numbers that do not scan keep the current values), kept on a
    // screen, and asks to be maximised when "Window/Maximized" is not 0.
    explicit CSDIFrameWndEx(QWidget* parent = nullptr);
    // Stores the normal placement in "Window/Position".
    ~CSDIFrameWndEx() override;

    // The view becomes the client area; the frame owns it.
    void SetView(CFormViewEx* view);
    CFormViewEx* GetView() const { return m_view; }
    // The view's initial update (once the frame and view exist); a frame
    // restored smaller than the form first takes the form's size.
    void InitialUpdateFrame();
    // Lays out the client area again at once.
    void RecalcLayout();
    // The view has given the frame the form's size: the stored size no
    // longer applies.
    void MarkFitted();

    // The client size that shows the whole of the view's form: the form and
    // what the frame lays out around the view (the menu bar). The frame lays
    // the view out only where there is room for it, so a frame smaller than
    // the form is first given the form's size.
    QSize SizeShowingForm(CFormViewEx& view);

    // The normal placement as it would be stored now: the whole frame.
    CRect GetNormalPlacement() const;
    // Moves the whole frame (shrunk when larger) onto the screen it overlaps
    // most; a maximised or minimised frame is left alone.
    void KeepFrameOnScreen();

protected:
    // Stores "Window/Maximized" (1 when maximised, else 0), the program's
    // FileVersion and the bar state, then closes. A frame that refuses to close overrides this
    // and ignores the event without calling it.
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    // What the title bar and borders add to the client size (none known
    // before the window is shown).
    QSize FrameMargins() const;
    // "ControlBar": Bars (0), ScreenCX and ScreenCY.
    void SaveBarState() const;

    CFormViewEx* m_view = nullptr;
    QSize m_frameMargins;
    bool m_fitted = false;
};

class CFormViewEx : public QWidget {
public:
    // Lays out the template's controls (none when there is no such template).
    explicit CFormViewEx(int templateId, QWidget* parent = nullptr);
    ~CFormViewEx() override;

    // True exactly when the view lies in a CSDIFrameWndEx, the stored
    // "Version/FileVersion" is empty (the first run) and the view has not
    // had its initial update yet.
    virtual bool IsFitOnFirstRun();
    virtual bool CanFitOnDoubleClick() { return true; }
    // Called with the client size at every resize once initialised, and
    // after an initial update that did not fit the frame.
    virtual void OnLayout(int width, int height);

    // Reads the template (first time only), fits the frame when
    // IsFitOnFirstRun answers true, marks the view initialised, and
    // otherwise calls OnLayout.
    virtual void OnInitialUpdate();
    // The frame takes exactly the size that shows the whole form.
    void ResizeParentToFit();

    int GetTemplateId() const { return m_templateId; }
    bool IsInitialised() const { return m_initialised; }
    // The template as read at the initial update (empty before).
    const CDialogTemplate& GetTemplate() const { return m_template; }
    // A control of the form by its template id (the first of that id).
    QWidget* GetControl(int id) const { return m_layout.Find(id); }
    const platform::CDialogLayout& GetLayout() const { return m_layout; }
    // The form's size in pixels.
    QSize GetFormSize() const { return m_layout.GetClientSize(); }
    // The frame the view lies in, null when it is not in one.
    CSDIFrameWndEx* GetParentFrame() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int m_templateId;
    bool m_initialised = false;
    CDialogTemplate m_template;
    platform::CDialogLayout m_layout;
};

}  // namespace UL
