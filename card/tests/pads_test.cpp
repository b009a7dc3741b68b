// The pads and the pad matrix without a window: geometry, frames, the
// half-open hit test, the right-button filter, what each mouse action and key
// does, selection, mirrored rows, and the two concrete listeners on a real
// card with a player whose device records what it is asked.
#include <gtest/gtest.h>

#include <filesystem>

#include "card/domain/Pads.h"
#include "card/interface/Messages.h"
#include "card/playback/Player.h"
#include "controller_support.h"
#include "ui_fakes.h"

namespace {

namespace fs = std::filesystem;
using uifakes::CFakeBitmapFactory;
using uifakes::CLog;
using UL::CPoint;
using UL::CRect;

// Both fixtures hand this size to the fake picture factory, and the expected coordinates follow
// from it. With a spacing of 10 between cells the pitch is 50 across and 40 down, so pad 5, in row
// 1 and column 1, lies 50 right of pad 0 and 40 below it.
constexpr int kCellWidth = 40;
constexpr int kCellHeight = 30;

// Records every listener call in one ordered log.
class CListener : public KD::APad::ISelectionEventListener,
                  public KD::APad::IEditEventListener,
                  public KD::APad::IFocusEventListener,
                  public KD::APad::IExecuteEventListener {
public:
    explicit CListener(CLog* log) : m_log(log) {}
    void OnSelect(KD::APad& pad) override { Add("select", pad); }
    void OnEdit(KD::APad& pad) override { Add("edit", pad); }
    // The direction becomes part of the entry, so focus in direction 3 on pad 0 reads "focus3:0".
    // A mouse press shows up as direction 0, the arrow keys as 1 to 4.
    void OnFocus(KD::APad& pad, int direction) override {
        Add("focus" + std::to_string(direction), pad);
    }
    void OnExecute(KD::APad& pad) override { Add("execute", pad); }

private:
    // Entries have the form "what:id". The tests compare them as text and cut them at the colon
    // when just the pad matters.
    void Add(const std::string& what, KD::APad& pad) {
        m_log->push_back(what + ":" + std::to_string(pad.GetId()));
    }
    CLog* m_log;
};

// Builds an event with an empty native part. The flags default to 0, which stands for a click that
// the right-button filter lets through.
UL::CMouseEvent Mouse(int action, int x, int y, int flags = 0) {
    return UL::CMouseEvent(boost::any(), UL::CMouseInfo(action, CPoint(x, y), flags));
}

UL::CKeyEvent Key(int code, int type = UL::KEY_DOWN) {
    UL::CKeyInfo info;
    info.type = type;
    info.keyCode = code;
    return UL::CKeyEvent(boost::any(), info);
}

class PadMatrixTest : public ::testing::Test {
protected:
    // The pictures must be loaded before Build, because the cell size comes from the pad picture
    // and the pads are placed by it.
    void SetUp() override {
        ASSERT_TRUE(KD::LoadPadBitmap(pictures));
        ASSERT_TRUE(KD::LoadBackgroundBitmap(pictures));
        listener = boost::make_shared<CListener>(&log);
    }
    // The two pictures are held outside the fixture, so they are released here; otherwise the next
    // test would start with the fakes and draw records of this one.
    void TearDown() override {
        KD::GetPadBitmap().reset();
        KD::GetBackgroundBitmap().reset();
    }
    // One listener object fills all four listener slots, so the log shows the order between
    // different kinds of event. A test that changes the row order or drops the pad picture does so
    // before calling this.
    void Build(CPoint origin = CPoint(20, 64)) {
        matrix.Build(&view, origin, boost::make_shared<KD::CPadFactory>(), listener, listener,
                     listener, listener);
        // Freshly built pads are disabled and would ignore the mouse, so each is enabled here.
        for (const auto& pad : matrix.GetPads())
            pad->SetEnabled(true);
        // This empties the log but not view.rects. Tests that count rectangles rely on building
        // and enabling asking for no redraw.
        log.clear();
    }
    int SelectedCount() const {
        int n = 0;
        for (const auto& pad : matrix.GetPads())
            n += pad->IsSelected() ? 1 : 0;
        return n;
    }

    CFakeBitmapFactory pictures{UL::CSize(kCellWidth, kCellHeight), UL::CSize(220, 120)};
    // The log is declared ahead of the view and the listener that keep its address, so it is
    // destroyed after them. The view likewise comes before the matrix, whose pads point to it.
    CLog log;
    uifakes::CRecordingPadView view{&log};
    boost::shared_ptr<CListener> listener;
    // Margins of 5 and spacings of 10: with the origin at (20, 64), pad 0 starts at (25, 69).
    KD::CPadMatrix matrix{5, 5, 10, 10};
};

TEST_F(PadMatrixTest, PadsSitInRowsFromTheTopAtMarginAndSpacing) {
    Build();
    ASSERT_EQ(matrix.GetPads().size(), 12u);
    EXPECT_EQ(matrix.GetRows(), 3);
    EXPECT_EQ(matrix.GetColumns(), 4);
    EXPECT_TRUE(matrix.IsRowsFromTop());
    const struct {
        int pad, x, y;
    } cases[] = {{0, 25, 69}, {1, 75, 69}, {3, 175, 69}, {4, 25, 109}, {11, 175, 149}};
    // The position is origin plus margin plus column or row times the pitch. Pad 11 is column 3,
    // row 2, which gives 20 + 5 + 3 * 50 = 175 and 64 + 5 + 2 * 40 = 149.
    for (const auto& c : cases) {
        const KD::APad& pad = *matrix.GetPads()[static_cast<std::size_t>(c.pad)];
        EXPECT_EQ(pad.GetId(), c.pad);
        EXPECT_EQ(pad.GetX(), c.x) << c.pad;
        EXPECT_EQ(pad.GetY(), c.y) << c.pad;
        EXPECT_EQ(pad.GetContainerView(), &view);
    }
    // A redraw asks for the pad's cell.
    matrix.GetPads()[5]->Invalidate();
    ASSERT_EQ(view.rects.size(), 1u);
    // The right and bottom edges are the corner plus the cell size: 75 + 40 = 115 and 109 + 30 =
    // 139.
    EXPECT_EQ(view.rects[0], CRect(75, 109, 115, 139));
    EXPECT_FALSE(view.erased);
}

TEST_F(PadMatrixTest, RowsCountedFromTheBottomAreMirrored) {
    // The order is set before Build, as that is where the pads get their positions.
    matrix.SetRowsFromTop(false);
    Build();
    EXPECT_EQ(matrix.GetPads()[0]->GetY(), 149);  // bottom left
    EXPECT_EQ(matrix.GetPads()[0]->GetX(), 25);
    EXPECT_EQ(matrix.GetPads()[11]->GetY(), 69);
    matrix.SelectPad(0, 2);  // the bottom row, where pad 0 is shown
    EXPECT_TRUE(matrix.GetPads()[0]->IsSelected());
    EXPECT_EQ(SelectedCount(), 1);
    // SelectPad takes the column and the row as seen on screen, counted from the top. In mirrored
    // order screen row 0 is pad row 2, so column 1 there is pad 2 * 4 + 1 = 9.
    matrix.SelectPad(1, 0);  // the top row
    EXPECT_TRUE(matrix.GetPads()[9]->IsSelected());
    EXPECT_EQ(SelectedCount(), 1);
}

TEST_F(PadMatrixTest, SelectPadLeavesExactlyOneOrNone) {
    Build();
    matrix.SelectPad(1, 1);
    EXPECT_TRUE(matrix.GetPads()[5]->IsSelected());
    EXPECT_EQ(SelectedCount(), 1);
    // The valid columns are 0 to 3 and the valid rows 0 to 2. A place outside them clears the
    // earlier selection instead of keeping it or wrapping to another pad.
    for (const CPoint place : {CPoint(0, 3), CPoint(-1, 0), CPoint(0, -1)}) {
        matrix.SelectPad(place.x, place.y);
        EXPECT_EQ(SelectedCount(), 0) << place.x << "," << place.y;
    }
    // Every pad is redrawn by each selection.
    EXPECT_EQ(view.rects.size(), 4u * 12u);
}

TEST_F(PadMatrixTest, FrameIsStateTimesSixteenPlusId) {
    Build(CPoint(0, 0));
    const struct {
        bool enabled, lit, selected;
        int frame;
    } cases[] = {
        {false, false, false, 5}, {false, true, true, 5},  {true, false, false, 5},
        {true, true, false, 21},  {true, false, true, 37}, {true, true, true, 53},
    };
    KD::APad& pad = *matrix.GetPads()[5];
    // Lit counts 1 and selected counts 2 towards the state, so pad 5 lit and selected shows 3 * 16
    // + 5 = 53. A disabled pad has state 0 whatever its other flags say, which leaves frame 5.
    for (const auto& c : cases) {
        pad.SetEnabled(c.enabled);
        pad.SetLit(c.lit);
        pad.SetSelected(c.selected);
        EXPECT_EQ(pad.GetFrame(), c.frame);
        // The fake picture collects draws, so the list is emptied to leave just the one made for
        // this case.
        uifakes::PadPicture()->draws.clear();
        pad.Draw(UL::CDrawInfo(nullptr, nullptr, 0));
        ASSERT_EQ(uifakes::PadPicture()->draws.size(), 1u);
        EXPECT_EQ(uifakes::PadPicture()->draws[0].frame, c.frame);
        EXPECT_EQ(uifakes::PadPicture()->draws[0].at, CPoint(55, 45));
    }
}

TEST_F(PadMatrixTest, TheMatrixDrawsTheBackgroundThenEveryPad) {
    Build(CPoint(30, 64));
    matrix.Draw(UL::CDrawInfo(nullptr, nullptr, 0));
    const auto* background = static_cast<uifakes::CFakeBitmap*>(KD::GetBackgroundBitmap().get());
    ASSERT_EQ(background->draws.size(), 1u);
    EXPECT_EQ(background->draws[0].at, CPoint(30, 64));
    EXPECT_EQ(background->draws[0].frame, 0);
    ASSERT_EQ(uifakes::PadPicture()->draws.size(), 12u);
    // The pads are enabled but neither lit nor selected, so their state is 0 and each frame equals
    // the pad's id. The list therefore also shows that they are drawn in id order.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(uifakes::PadPicture()->draws[static_cast<std::size_t>(i)].frame, i);
}

TEST_F(PadMatrixTest, HitTestIsHalfOpenAndRightButtonsAndDisabledPadsAreIgnored) {
    Build();
    // Pad 5 covers 75 <= x < 115, 109 <= y < 139.
    const struct {
        int x, y, flags;
        bool hits;
    } cases[] = {
        {75, 109, 0, true},
        {114, 138, 0, true},
        {115, 109, 0, false},
        {75, 139, 0, false},
        {74, 120, 0, false},
        {80, 108, 0, false},
        {80, 120, UL::MOUSE_RIGHT_BUTTON, false},
        {80, 120, 1 | 2 | 8, true},
        {80, 120, UL::MOUSE_RIGHT_BUTTON | 1, false},
    };
    // The first two points are the top left corner and the last point inside; the next four lie
    // just beyond each edge. Other flag bits do not block a click, but the right-button bit does,
    // even when combined with another.
    for (const auto& c : cases) {
        log.clear();
        matrix.OnMouseEvent(Mouse(UL::MOUSE_PRESS, c.x, c.y, c.flags));
        EXPECT_EQ(!log.empty(), c.hits) << c.x << "," << c.y << " flags " << c.flags;
        if (c.hits) {
            EXPECT_EQ(log.front(), "select:5");
        }
    }
    log.clear();
    matrix.OnMouseEvent(Mouse(UL::MOUSE_DOUBLE_CLICK, 80, 120, UL::MOUSE_RIGHT_BUTTON));
    EXPECT_TRUE(log.empty());
    // The point is inside pad 5 and would hit it if enabled, so the empty log comes from the
    // disabled state alone.
    matrix.GetPads()[5]->SetEnabled(false);
    log.clear();
    matrix.OnMouseEvent(Mouse(UL::MOUSE_DOUBLE_CLICK, 80, 120));
    EXPECT_TRUE(log.empty());
}

TEST_F(PadMatrixTest, WhatEachMouseActionDoes) {
    Build();
    const struct {
        int action;
        CLog expected;
    } cases[] = {
        {UL::MOUSE_PRESS, {"select:5", "focus0:5", "invalidate"}},
        {UL::MOUSE_RELEASE, {"invalidate"}},
        {UL::MOUSE_DOUBLE_CLICK, {"select:5", "focus0:5", "execute:5", "invalidate"}},
        {UL::MOUSE_MOVE, {}},
        {0x0200, {}},  // any other number
    };
    // The point lies inside pad 5, so an empty list means the action itself is ignored. A double
    // click does all that a press does and then executes, with a single redraw at the end.
    for (const auto& c : cases) {
        log.clear();
        matrix.OnMouseEvent(Mouse(c.action, 80, 120));
        EXPECT_EQ(log, c.expected) << c.action;
    }
}

TEST_F(PadMatrixTest, KeysActOnEveryPadWhateverTheirState) {
    Build();
    matrix.GetPads()[3]->SetEnabled(false);
    const struct {
        int code, type;
        const char* first;
    } cases[] = {
        {UL::KEY_SPACE, UL::KEY_DOWN, "select:0"},
        {UL::KEY_SPACE, UL::KEY_UP, "select:0"},  // the key-up selects again
        {UL::KEY_UP_ARROW, UL::KEY_DOWN, "focus3:0"},
        {UL::KEY_DOWN_ARROW, UL::KEY_DOWN, "focus4:0"},
        {UL::KEY_LEFT_ARROW, UL::KEY_DOWN, "focus1:0"},
        {UL::KEY_RIGHT_ARROW, UL::KEY_DOWN, "focus2:0"},
        {UL::KEY_RETURN, UL::KEY_UP, "edit:0"},
    };
    // Keys are not tied to a selected or focused pad: each one yields exactly one entry per pad,
    // in id order from 0 to 11, and no redraw entry among them.
    for (const auto& c : cases) {
        log.clear();
        matrix.OnKeyEvent(Key(c.code, c.type));
        ASSERT_EQ(log.size(), 12u) << c.code;  // every pad, the disabled one too
        EXPECT_EQ(log.front(), c.first);
        EXPECT_EQ(log.back().substr(log.back().find(':')), ":11");
    }
    // The named keys are cast to int so that the braced list has a single element type.
    for (int code : {65, 48, int(UL::KEY_ESCAPE), int(UL::KEY_F1), int(UL::KEY_TAB)}) {
        log.clear();
        matrix.OnKeyEvent(Key(code));
        EXPECT_TRUE(log.empty()) << code;
    }
}

TEST_F(PadMatrixTest, WithoutThePadPictureThePadsTakeNoArea) {
    KD::GetPadBitmap().reset();
    Build();
    EXPECT_EQ(KD::APad::GetCellSize(), UL::CSize(0, 0));
    // This is the top left corner of pad 0, which belongs to the pad when it has a size. With a
    // cell of 0 by 0 the half-open area holds no point, so even the corner misses.
    matrix.OnMouseEvent(Mouse(UL::MOUSE_PRESS, 25, 69));
    EXPECT_TRUE(log.empty());
    matrix.Draw(UL::CDrawInfo(nullptr, nullptr, 0));  // draws the background only

    // The last argument makes the factory deliver a picture that did not load, so loading reports
    // failure and the pads again take no area.
    CFakeBitmapFactory unloaded(UL::CSize(40, 30), UL::CSize(220, 120), false);
    EXPECT_FALSE(KD::LoadPadBitmap(unloaded));
    Build();
    matrix.OnMouseEvent(Mouse(UL::MOUSE_PRESS, 25, 69));
    EXPECT_TRUE(log.empty());
}

// -- The concrete listeners on a card ------------------------------------------

class PadListenerTest : public kdtest::CCardTest {
protected:
    void SetUp() override {
        CCardTest::SetUp();
        ASSERT_TRUE(KD::LoadPadBitmap(pictures));
        ASSERT_TRUE(KD::LoadBackgroundBitmap(pictures));
        facade = boost::make_shared<uifakes::CFakeFacade>(&log);
        player = std::make_unique<KD::CPlayer>(facade);
        player->SetRingBufferTime(0.18);
        observer = boost::make_shared<uifakes::CRecordingObserver>(&log);
        player->AddObserver(observer);
        playerController.reset(new KD::CControllerKd770mx(&model, player.get(), nullptr));
        playerController->SetView(&recordingView);
        // The two middle listener slots stay empty, so these tests also show that a press copes
        // with a missing listener. The selection and execute listeners hold plain pointers to the
        // controller and the player.
        matrix.Build(
            &padView, CPoint(0, 0), boost::make_shared<KD::CPadFactory>(),
            boost::make_shared<KD::CPadSelectionEventListener>(playerController.get(),
                                                               player.get()),
            nullptr, nullptr,
            boost::make_shared<KD::CPadExecuteEventListener>(playerController.get(), player.get()));
    }
    void TearDown() override {
        // Rebuilding with nothing comes first so that the matrix lets go of listeners pointing to
        // the controller and the player. The controller follows, since it points to the player,
        // and the player goes last.
        matrix.Build(nullptr, CPoint(), nullptr, nullptr, nullptr, nullptr, nullptr);
        playerController.reset();
        player.reset();
        KD::GetPadBitmap().reset();
        KD::GetBackgroundBitmap().reset();
        CCardTest::TearDown();
    }
    // A card with a sample in pad 0 of bank A; every pad enabled as the
    // window does while a bank is selected.
    void CardWithPadZero() {
        MakeCard();
        ASSERT_TRUE(MakeSine(Input("tone.wav"), "wavpcm", 44100, 16, 1, 8000));
        Select(0, 0);
        ASSERT_EQ(controller->Import(Input("tone.wav")), KD::RESULT_DONE);
        // The import went through the base fixture's controller; the one the listeners use has to
        // select the drive itself before it has a bank to work on.
        ASSERT_TRUE(playerController->SelectDrive(card, 0, true));
        for (const auto& pad : matrix.GetPads())
            pad->SetEnabled(true);
        // Whatever the preparation showed or logged is dropped, so the tests see only what their
        // own clicks cause.
        kdtest::ClearShownMessages();
        log.clear();
    }
    void Log(const std::string& entry) { log.push_back(entry); }
    // The point inside pad i.
    CPoint Inside(int i) const {
        // Three units in from the corner is well within the 40 by 30 cell; for pad 0 at (5, 5)
        // this gives (8, 8).
        const KD::APad& pad = *matrix.GetPads()[static_cast<std::size_t>(i)];
        return CPoint(pad.GetX() + 3, pad.GetY() + 3);
    }
    void DoubleClick(int i) {
        const CPoint at = Inside(i);
        matrix.OnMouseEvent(Mouse(UL::MOUSE_DOUBLE_CLICK, at.x, at.y));
    }

    CFakeBitmapFactory pictures{UL::CSize(kCellWidth, kCellHeight), UL::CSize(220, 120)};
    CLog log;
    boost::shared_ptr<uifakes::CFakeFacade> facade;
    std::unique_ptr<KD::CPlayer> player;
    boost::shared_ptr<uifakes::CRecordingObserver> observer;
    std::unique_ptr<KD::CControllerKd770mx> playerController;
    // Logs the pad refresh the selection makes.
    class CView : public kdtest::CRecordingView {
    public:
        explicit CView(CLog* log) : m_log(log) {}
        void RefreshPads() override { m_log->push_back("select"); }

    private:
        CLog* m_log;
    } recordingView{&log};
    uifakes::CRecordingPadView padView;
    KD::CPadMatrix matrix{5, 5, 10, 10};
};

TEST_F(PadListenerTest, DoubleClickSelectsStopsPlaysAndNotifiesInThatOrder) {
    CardWithPadZero();
    facade->device->playing = true;  // an earlier playback still runs
    DoubleClick(0);
    // The four entries come from different objects writing to one log: the view's pad refresh, the
    // device's stop and play, and the observer. That is what makes their order visible.
    EXPECT_EQ(log, (CLog{"select", "stop", "play", "notify"}));
    EXPECT_EQ(model.padId, 0);
    EXPECT_TRUE(kdtest::ShownMessages().empty());
}

TEST_F(PadListenerTest, AFailedStopIsReportedAndTheSelectionGoesOn) {
    CardWithPadZero();
    facade->device->playing = true;
    facade->device->stopSucceeds = false;
    const CPoint at = Inside(0);
    matrix.OnMouseEvent(Mouse(UL::MOUSE_PRESS, at.x, at.y));
    // A press does not execute, so neither play nor notify follows. The selected pad in the model
    // shows that the failed stop did not undo the selection.
    EXPECT_EQ(log, (CLog{"select", "stop"}));
    EXPECT_EQ(kdtest::ShownMessages(), std::vector<int>{KD::MSG_PLAYBACK_FAILED});
    EXPECT_EQ(model.padId, 0);
}

TEST_F(PadListenerTest, APadWhoseFileCannotBePlayedShowsTheMessageAndStillNotifies) {
    CardWithPadZero();
    // The pad keeps its sample on the card, but the file behind it is gone, so playback fails
    // before the device is asked to play. No stop is logged because nothing was playing.
    fs::remove(model.GetSampleFilePath(0, 0));
    DoubleClick(0);
    EXPECT_EQ(log, (CLog{"select", "notify"}));
    EXPECT_EQ(kdtest::ShownMessages(), std::vector<int>{KD::MSG_PLAYBACK_FAILED});
}

TEST_F(PadListenerTest, AnEmptyPadIsSelectedPlaysNothingAndNotifiesNobody) {
    CardWithPadZero();
    DoubleClick(7);
    EXPECT_EQ(log, (CLog{"select"}));
    EXPECT_EQ(model.padId, 7);
    EXPECT_TRUE(kdtest::ShownMessages().empty());
}

TEST_F(PadListenerTest, WithoutABankClicksDoNothingAndEveryPadShowsFrameId) {
    // No card: the window leaves every pad disabled.
    for (int action : {UL::MOUSE_PRESS, UL::MOUSE_DOUBLE_CLICK}) {
        const CPoint at = Inside(0);
        matrix.OnMouseEvent(Mouse(action, at.x, at.y));
    }
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(model.padId, -1);
    for (const auto& pad : matrix.GetPads()) {
        pad->SetLit(true);
        EXPECT_EQ(pad->GetFrame(), pad->GetId());
    }
    // The execute listener itself does nothing without a bank either.
    KD::CPadExecuteEventListener execute(playerController.get(), player.get());
    // Calling the listener directly goes around the disabled pads, which would have swallowed the
    // click before it got here.
    execute.OnExecute(*matrix.GetPads()[0]);
    EXPECT_TRUE(log.empty());
}

TEST_F(PadListenerTest, SpaceSelectsEveryPadInTurnSoTheLastEndsSelected) {
    CardWithPadZero();
    matrix.OnKeyEvent(Key(UL::KEY_SPACE, UL::KEY_UP));
    EXPECT_EQ(model.padId, 11);
    // Each pad's selection refreshes the view once, giving 12 entries. No stop is among them,
    // since the device is idle.
    EXPECT_EQ(log.size(), 12u);
}

}  // namespace
