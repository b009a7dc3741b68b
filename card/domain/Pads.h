// The pads of the main window: a bank's twelve pads drawn as a grid of
// pictures like the sampler's own pad field. The matrix places the pads,
// draws the background and the pads, and hands every mouse and key event of
// the window to every pad; a pad draws itself from the shared "Pads64"
// strip, hit-tests the mouse and reports four kinds of user action to four
// replaceable listeners. Two concrete listeners turn a click into a pad
// selection and a double-click into playback. User-interface thread only.
#pragma once

#include <vector>

#include <boost/shared_ptr.hpp>

#include "ui/core/DrawInfo.h"
#include "ui/core/Geometry.h"
#include "ui/core/InputEvents.h"
#include "ui/core/StateBitmap.h"

namespace KD {

class AController;
class CPlayer;

// The program-wide pictures, empty until loaded at start-up: "Pads64" (64
// frames stacked from the top, frame = state x 16 + pad; one frame is a pad
// cell) and "Background" (one frame, drawn behind the pads).
boost::shared_ptr<UL::CStateBitmap>& GetPadBitmap();
boost::shared_ptr<UL::CStateBitmap>& GetBackgroundBitmap();
// Create the picture through the factory (vertical strip, no mask) into its
// slot, then load it from the factory's folder. A picture that does not load
// stays in its slot unloaded (frame size 0); the answer says whether it loaded.
[[nodiscard]] bool LoadPadBitmap(UL::IStateBitmapFactory& factory);
[[nodiscard]] bool LoadBackgroundBitmap(UL::IStateBitmapFactory& factory);

// The window that shows the pads.
class IPadContainerView {
public:
    virtual ~IPadContainerView() = default;
    // The rectangle (client coordinates) must be drawn again.
    virtual void InvalidatePadRect(const UL::CRect& rect, bool erase) = 0;
};

// Focus directions of IFocusEventListener.
enum : int { FOCUS_NONE = 0, FOCUS_LEFT = 1, FOCUS_RIGHT = 2, FOCUS_UP = 3, FOCUS_DOWN = 4 };

class APad : public UL::IMouseEventListener, public UL::IKeyEventListener {
public:
    class ISelectionEventListener {
    public:
        virtual ~ISelectionEventListener() = default;
        virtual void OnSelect(APad& pad) = 0;
    };
    class IEditEventListener {
    public:
        virtual ~IEditEventListener() = default;
        virtual void OnEdit(APad& pad) = 0;
    };
    class IFocusEventListener {
    public:
        virtual ~IFocusEventListener() = default;
        virtual void OnFocus(APad& pad, int direction) = 0;
    };
    class IExecuteEventListener {
    public:
        virtual ~IExecuteEventListener() = default;
        virtual void OnExecute(APad& pad) = 0;
    };

    // No view, position (0, 0), every flag false, listeners that do nothing.
    explicit APad(int id);
    ~APad() override = default;

    // Ignored outside the pad (x <= px < x + cell width, the same for y),
    // while the pad is disabled and for the right button. A press selects,
    // focuses and redraws; a release redraws; a double-click selects,
    // focuses, executes and redraws.
    void OnMouseEvent(const UL::CMouseEvent& event) override;
    // Asks the view to redraw the pad's cell.
    virtual void Invalidate();
    // Draws frame GetFrame of "Pads64" at the pad's position.
    virtual void Draw(const UL::ADrawInfo& drawInfo);
    // By key code, whether the key goes down or up: space selects, the arrows
    // focus in their direction, return edits; other keys do nothing.
    void OnKeyEvent(const UL::CKeyEvent& event) override;

    int GetId() const { return m_id; }
    IPadContainerView* GetContainerView() const { return m_containerView; }
    void SetContainerView(IPadContainerView* view) { m_containerView = view; }
    int GetX() const { return m_x; }
    int GetY() const { return m_y; }
    void SetPosition(int x, int y) {
        m_x = x;
        m_y = y;
    }
    bool IsEnabled() const { return m_enabled; }
    // No redraw.
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsLit() const { return m_lit; }
    // No redraw: the caller invalidates.
    void SetLit(bool lit) { m_lit = lit; }
    bool IsSelected() const { return m_selected; }
    // Then redraws.
    void SetSelected(bool selected);

    // An empty pointer puts the do-nothing listener back.
    void SetSelectionListener(const boost::shared_ptr<ISelectionEventListener>& listener);
    void SetEditListener(const boost::shared_ptr<IEditEventListener>& listener);
    void SetFocusListener(const boost::shared_ptr<IFocusEventListener>& listener);
    void SetExecuteListener(const boost::shared_ptr<IExecuteEventListener>& listener);

    // state x 16 + id, state 0 when disabled, else lit + 2 x selected.
    int GetFrame() const;
    // The "Pads64" frame size; 0 x 0 before the picture has loaded.
    static UL::CSize GetCellSize();
    UL::CRect GetRect() const;

private:
    bool Contains(const UL::CPoint& point) const;

    int m_id;
    IPadContainerView* m_containerView = nullptr;
    int m_x = 0;
    int m_y = 0;
    bool m_enabled = false;
    bool m_lit = false;
    bool m_selected = false;
    boost::shared_ptr<ISelectionEventListener> m_selectionListener;
    boost::shared_ptr<IEditEventListener> m_editListener;
    boost::shared_ptr<IFocusEventListener> m_focusListener;
    boost::shared_ptr<IExecuteEventListener> m_executeListener;
};

class CPad : public APad {
public:
    using APad::APad;
};

class IPadFactory {
public:
    virtual ~IPadFactory() = default;
    virtual boost::shared_ptr<APad> CreatePad(int index) = 0;
};

class CPadFactory : public IPadFactory {
public:
    // A CPad whose id is the index.
    boost::shared_ptr<APad> CreatePad(int index) override;
};

// Selects the pad in the controller, then stops playback when the device
// plays (message 13 when stopping fails).
class CPadSelectionEventListener : public APad::ISelectionEventListener {
public:
    CPadSelectionEventListener(AController* controller, CPlayer* player)
        : m_controller(controller), m_player(player) {}
    void OnSelect(APad& pad) override;

private:
    AController* m_controller;
    CPlayer* m_player;
};

// Plays the pad's sample when the selected bank's pad holds one, then tells
// the player's observers (also when playback could not start). A pad without
// a sample, or no bank, does nothing and tells nobody.
class CPadExecuteEventListener : public APad::IExecuteEventListener {
public:
    CPadExecuteEventListener(AController* controller, CPlayer* player)
        : m_controller(controller), m_player(player) {}
    void OnExecute(APad& pad) override;

private:
    AController* m_controller;
    CPlayer* m_player;
};

class CPadMatrix : public UL::IMouseEventListener, public UL::IKeyEventListener {
public:
    // 3 rows of 4 pads, rows counted from the top, origin (0, 0), no pads.
    CPadMatrix(int marginX, int marginY, int spacingX, int spacingY);
    ~CPadMatrix() override = default;

    // Makes the pads afresh: pad i sits at column i mod columns and row
    // i div columns (mirrored when rows are counted from the bottom), at
    // origin + margin + cell index x (cell size + spacing), the cell size
    // being the "Pads64" frame size now. Non-empty listeners replace the
    // pads' do-nothing ones.
    void Build(IPadContainerView* view, const UL::CPoint& origin,
               const boost::shared_ptr<IPadFactory>& factory,
               const boost::shared_ptr<APad::ISelectionEventListener>& selection,
               const boost::shared_ptr<APad::IEditEventListener>& edit,
               const boost::shared_ptr<APad::IFocusEventListener>& focus,
               const boost::shared_ptr<APad::IExecuteEventListener>& execute);
    // Selects the pad shown at the column and row (row mirrored as in Build)
    // and deselects every other; a place with no pad deselects every pad.
    void SelectPad(int column, int row);
    // "Background" frame 0 at the origin, then every pad in index order.
    void Draw(const UL::ADrawInfo& drawInfo);
    void OnMouseEvent(const UL::CMouseEvent& event) override;
    void OnKeyEvent(const UL::CKeyEvent& event) override;

    int GetRows() const { return m_rows; }
    int GetColumns() const { return m_columns; }
    bool IsRowsFromTop() const { return m_rowsFromTop != 0; }
    // Takes effect at the next Build.
    void SetRowsFromTop(bool fromTop) { m_rowsFromTop = fromTop ? 1 : 0; }
    const UL::CPoint& GetOrigin() const { return m_origin; }
    const std::vector<boost::shared_ptr<APad>>& GetPads() const { return m_pads; }
    // The pad with that index, null outside.
    APad* GetPad(int index) const;

private:
    int m_rowsFromTop = 1;
    int m_rows = 3;
    int m_columns = 4;
    UL::CPoint m_origin;
    int m_marginX;
    int m_marginY;
    int m_spacingX;
    int m_spacingY;
    boost::shared_ptr<IPadFactory> m_factory;
    std::vector<boost::shared_ptr<APad>> m_pads;
};

}  // namespace KD
