/*
 * Shows a bank's pads and turns mouse and key input into selection, focus, editing and playback.
 * CPadMatrix::Build creates the pads through a factory, places them by the size of one frame of
 * the shared pad picture and gives them common listeners. The matrix then passes each event to all
 * its pads; for the mouse, a pad decides by its own rectangle whether the event concerns it, and
 * calls its listeners. The two listeners here lead on to the controller and the player. The pad
 * picture must be loaded before Build, since positions are worked out only there.
 */
#include "card/domain/Pads.h"

#include <boost/make_shared.hpp>

#include "card/files/Model.h"
#include "card/interface/Messages.h"
#include "card/operations/Controller.h"
#include "card/playback/Player.h"

namespace KD {
namespace {

// These four do-nothing listeners stand in wherever no real one is set, so the event handlers can
// call a listener without testing the pointer.
class CNullSelectionEventListener : public APad::ISelectionEventListener {
public:
    void OnSelect(APad&) override {}
};
class CNullEditEventListener : public APad::IEditEventListener {
public:
    void OnEdit(APad&) override {}
};
class CNullFocusEventListener : public APad::IFocusEventListener {
public:
    void OnFocus(APad&, int) override {}
};
class CNullExecuteEventListener : public APad::IExecuteEventListener {
public:
    void OnExecute(APad&) override {}
};

bool LoadBitmap(boost::shared_ptr<UL::CStateBitmap>& slot, UL::IStateBitmapFactory& factory,
                const char* name, int frames) {
    // The slot is replaced before loading, so a failed load also drops the picture that was there
    // before.
    slot = factory.Create(name, frames, false, false);
    return slot && slot->Load(factory.GetFolder());
}

}  // namespace

// The reference gives access to the slot itself, which is how LoadBitmap fills it and later
// callers see the new picture.
boost::shared_ptr<UL::CStateBitmap>& GetPadBitmap() {
    static boost::shared_ptr<UL::CStateBitmap> bitmap;
    return bitmap;
}

boost::shared_ptr<UL::CStateBitmap>& GetBackgroundBitmap() {
    static boost::shared_ptr<UL::CStateBitmap> bitmap;
    return bitmap;
}

bool LoadPadBitmap(UL::IStateBitmapFactory& factory) {
    // 64 frames are 4 states of 16 each; the matrix's pads, ids 0 to 11, use the first 12 of each
    // block.
    return LoadBitmap(GetPadBitmap(), factory, "Pads64", 64);
}

bool LoadBackgroundBitmap(UL::IStateBitmapFactory& factory) {
    return LoadBitmap(GetBackgroundBitmap(), factory, "Background", 1);
}

// -- APad ---------------------------------------------------------------------

APad::APad(int id)
    : m_id(id),
      m_selectionListener(boost::make_shared<CNullSelectionEventListener>()),
      m_editListener(boost::make_shared<CNullEditEventListener>()),
      m_focusListener(boost::make_shared<CNullFocusEventListener>()),
      m_executeListener(boost::make_shared<CNullExecuteEventListener>()) {}

UL::CSize APad::GetCellSize() {
    const boost::shared_ptr<UL::CStateBitmap>& bitmap = GetPadBitmap();
    return bitmap ? bitmap->GetFrameSize() : UL::CSize();
}

UL::CRect APad::GetRect() const {
    const UL::CSize cell = GetCellSize();
    return UL::CRect(m_x, m_y, m_x + cell.cx, m_y + cell.cy);
}

bool APad::Contains(const UL::CPoint& point) const {
    const UL::CRect rect = GetRect();
    // Left and top edges belong to the pad, right and bottom do not, so touching pads never share
    // a point: a pad at x 10 with a 50 wide cell takes 10 to 59, and its neighbour starts at 60. A
    // cell of size 0 contains no point.
    return rect.left <= point.x && point.x < rect.right && rect.top <= point.y &&
           point.y < rect.bottom;
}

int APad::GetFrame() const {
    // Pad 5, enabled, lit and selected, has state 3 and frame 3 x 16 + 5 = 53. Disabled, it shows
    // frame 5 whatever the other flags say.
    const int state = m_enabled ? (m_lit ? 1 : 0) + (m_selected ? 2 : 0) : 0;
    return state * 16 + m_id;
}

void APad::SetSelected(bool selected) {
    m_selected = selected;
    Invalidate();
}

void APad::Invalidate() {
    // A pad without a view merely skips the redraw, so its state can be set before it is attached.
    if (m_containerView)
        m_containerView->InvalidatePadRect(GetRect(), false);
}

void APad::Draw(const UL::ADrawInfo& drawInfo) {
    if (const boost::shared_ptr<UL::CStateBitmap>& bitmap = GetPadBitmap())
        bitmap->DrawState(drawInfo, UL::CPoint(m_x, m_y), GetFrame());
}

void APad::OnMouseEvent(const UL::CMouseEvent& event) {
    const UL::CMouseInfo& info = event.GetInfo();
    if (!Contains(info.GetPoint()) || !m_enabled || (info.GetFlags() & UL::MOUSE_RIGHT_BUTTON))
        return;
    switch (info.GetAction()) {
        case UL::MOUSE_PRESS:
            m_selectionListener->OnSelect(*this);
            m_focusListener->OnFocus(*this, FOCUS_NONE);
            Invalidate();
            break;
        case UL::MOUSE_RELEASE:
            Invalidate();
            break;
        // Selection has to come before execution: CPadSelectionEventListener stops a playing
        // device, and in the other order it would cut off the sample that the double-click has
        // just started.
        case UL::MOUSE_DOUBLE_CLICK:
            m_selectionListener->OnSelect(*this);
            m_focusListener->OnFocus(*this, FOCUS_NONE);
            m_executeListener->OnExecute(*this);
            Invalidate();
            break;
        default:
            break;
    }
}

void APad::OnKeyEvent(const UL::CKeyEvent& event) {
    // Neither the enabled nor the selected flag is tested here, so a key passed on by the matrix
    // is reported by each pad to its own listeners.
    switch (event.GetInfo().keyCode) {
        case UL::KEY_SPACE:
            m_selectionListener->OnSelect(*this);
            break;
        case UL::KEY_UP_ARROW:
            m_focusListener->OnFocus(*this, FOCUS_UP);
            break;
        case UL::KEY_DOWN_ARROW:
            m_focusListener->OnFocus(*this, FOCUS_DOWN);
            break;
        case UL::KEY_LEFT_ARROW:
            m_focusListener->OnFocus(*this, FOCUS_LEFT);
            break;
        case UL::KEY_RIGHT_ARROW:
            m_focusListener->OnFocus(*this, FOCUS_RIGHT);
            break;
        case UL::KEY_RETURN:
            m_editListener->OnEdit(*this);
            break;
        default:
            break;
    }
}

// This setter and the three below keep the listener pointers from ever being empty, which the
// event handlers rely on.
void APad::SetSelectionListener(const boost::shared_ptr<ISelectionEventListener>& listener) {
    m_selectionListener = listener ? listener : boost::make_shared<CNullSelectionEventListener>();
}

void APad::SetEditListener(const boost::shared_ptr<IEditEventListener>& listener) {
    m_editListener = listener ? listener : boost::make_shared<CNullEditEventListener>();
}

void APad::SetFocusListener(const boost::shared_ptr<IFocusEventListener>& listener) {
    m_focusListener = listener ? listener : boost::make_shared<CNullFocusEventListener>();
}

void APad::SetExecuteListener(const boost::shared_ptr<IExecuteEventListener>& listener) {
    m_executeListener = listener ? listener : boost::make_shared<CNullExecuteEventListener>();
}

boost::shared_ptr<APad> CPadFactory::CreatePad(int index) {
    return boost::make_shared<CPad>(index);
}

// -- Listeners ----------------------------------------------------------------

void CPadSelectionEventListener::OnSelect(APad& pad) {
    // Controller and player are tested separately, so either half works without the other.
    if (m_controller)
        m_controller->SelectPad(pad.GetId());
    if (m_player && m_player->GetDevice() && m_player->GetDevice()->IsPlaying()) {
        if (!m_player->GetDevice()->Stop())
            ShowMessage(MSG_PLAYBACK_FAILED);
    }
}

void CPadExecuteEventListener::OnExecute(APad& pad) {
    if (!m_controller || !m_player)
        return;
    // The controller must already have a model, because the pointer is used at once.
    const CModel* model = m_controller->GetModel();
    const int bank = model->bankId;
    if (bank < 0)
        return;
    // The descriptor turns bank and pad into a position in the model's single list of records; a
    // position outside that list ends the call quietly.
    const int index = model->descriptor.GetPadIndex(bank, pad.GetId());
    if (index < 0 || static_cast<std::size_t>(index) >= model->records.size())
        return;
    const CPadRecord& record = model->records[static_cast<std::size_t>(index)];
    if (!model->descriptor.HasSample(record))
        return;
    // The order matters: the first path is the one played alone in the branch for kCardKd770mx,
    // and the right channel's file comes second.
    std::vector<std::string> paths = {model->GetSampleFilePath(bank, pad.GetId())};
    if (record.stereo)
        paths.push_back(model->GetRightSampleFilePath(bank, pad.GetId()));
    if (model->descriptor.GetType() == kCardKd770mx) {
        m_player->PlayFile(paths.front());
    } else {
        const bool lofi = record.lofi == 1;
        // The end frame is doubled for a lofi record, so 1000 is passed as 2000. Only the value 1
        // counts as lofi.
        m_player->PlayPad(paths, lofi, lofi ? record.endFrame * 2 : record.endFrame);
    }
    m_player->NotifyObservers();
}

// -- CPadMatrix ---------------------------------------------------------------

CPadMatrix::CPadMatrix(int marginX, int marginY, int spacingX, int spacingY)
    : m_marginX(marginX), m_marginY(marginY), m_spacingX(spacingX), m_spacingY(spacingY) {}

void CPadMatrix::Build(IPadContainerView* view, const UL::CPoint& origin,
                       const boost::shared_ptr<IPadFactory>& factory,
                       const boost::shared_ptr<APad::ISelectionEventListener>& selection,
                       const boost::shared_ptr<APad::IEditEventListener>& edit,
                       const boost::shared_ptr<APad::IFocusEventListener>& focus,
                       const boost::shared_ptr<APad::IExecuteEventListener>& execute) {
    m_origin = origin;
    m_factory = factory;
    // The old pads go even when there is no factory, which leaves the matrix empty. Pointers taken
    // from GetPad before this call must not be used afterwards.
    m_pads.clear();
    if (!m_factory)
        return;
    const UL::CSize cell = APad::GetCellSize();
    const int count = m_rows * m_columns;
    m_pads.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int column = i % m_columns;
        int row = i / m_columns;
        // Pad 9 has column 1 and row 2; counted from the bottom, its row becomes 3 - 1 - 2 = 0,
        // the top line of the window.
        if (!m_rowsFromTop)
            row = m_rows - 1 - row;
        boost::shared_ptr<APad> pad = m_factory->CreatePad(i);
        // The pad keeps this bare pointer and calls it on each redraw, so the view must outlive
        // the pads.
        pad->SetContainerView(view);
        // With a cell 60 wide, margin 10 and spacing 4, column 2 starts at 10 + 2 x 64 = 138 to
        // the right of the origin.
        pad->SetPosition(origin.x + m_marginX + column * (cell.cx + m_spacingX),
                         origin.y + m_marginY + row * (cell.cy + m_spacingY));
        // Empty listeners are skipped because the setter would answer them with a do-nothing one,
        // replacing a listener the factory may have set.
        if (selection)
            pad->SetSelectionListener(selection);
        if (edit)
            pad->SetEditListener(edit);
        if (focus)
            pad->SetFocusListener(focus);
        if (execute)
            pad->SetExecuteListener(execute);
        m_pads.push_back(pad);
    }
}

void CPadMatrix::SelectPad(int column, int row) {
    if (!m_rowsFromTop)
        row = m_rows - 1 - row;
    // Reverses the placing done in Build for columns 0 to 3: column 1, row 0 is pad 1 counted from
    // the top, and pad 9 counted from the bottom.
    const int index = row * m_columns + column;
    // SetSelected also invalidates pads whose flag does not change, so one call asks for a redraw
    // of the whole grid.
    for (std::size_t i = 0; i < m_pads.size(); ++i)
        m_pads[i]->SetSelected(static_cast<int>(i) == index);
}

void CPadMatrix::Draw(const UL::ADrawInfo& drawInfo) {
    // The background comes first, or it would cover the pads.
    if (const boost::shared_ptr<UL::CStateBitmap>& background = GetBackgroundBitmap())
        background->DrawState(drawInfo, m_origin, 0);
    for (const boost::shared_ptr<APad>& pad : m_pads)
        pad->Draw(drawInfo);
}

void CPadMatrix::OnMouseEvent(const UL::CMouseEvent& event) {
    // A listener must not call Build during this loop or the key loop below, since that would
    // clear the vector being walked.
    for (const boost::shared_ptr<APad>& pad : m_pads)
        pad->OnMouseEvent(event);
}

void CPadMatrix::OnKeyEvent(const UL::CKeyEvent& event) {
    for (const boost::shared_ptr<APad>& pad : m_pads)
        pad->OnKeyEvent(event);
}

APad* CPadMatrix::GetPad(int index) const {
    // The negative test comes before the cast to an unsigned type. With 12 pads, index 11 is the
    // last and 12 gives null.
    if (index < 0 || static_cast<std::size_t>(index) >= m_pads.size())
        return nullptr;
    return m_pads[static_cast<std::size_t>(index)].get();
}

}  // namespace KD
