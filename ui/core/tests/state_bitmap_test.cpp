// State bitmaps: frame sizes of vertical and horizontal strips, the source
// and mask points each frame is drawn from, and pictures that do not load.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "resources/pictures/BmpWriter.h"
#include "ui/core/StateBitmap.h"

namespace {

namespace fs = std::filesystem;

// One recorded draw call. For an unmasked copy the mask point keeps its default, which the tests
// compare with (0, 0).
struct CBlit {
    bool masked;
    UL::CPoint destination;
    UL::CSize size;
    UL::CPoint source;
    UL::CPoint mask;
};

class CRecordingContext : public UL::IDeviceContext {
public:
    bool RectVisible(const UL::CRect&) const override { return true; }
    void CopyImage(const GT::CBitmap& image, const UL::CPoint& destination, const UL::CSize& size,
                   const UL::CPoint& source) override {
        blits.push_back({false, destination, size, source, {}});
        // The width of the picture handed over is kept beside the blit, so that a test can check
        // which picture was drawn from.
        width = image.GetWidth();
    }
    void MaskImage(const GT::CBitmap& image, const UL::CPoint& destination, const UL::CSize& size,
                   const UL::CPoint& source, const UL::CPoint& mask) override {
        blits.push_back({true, destination, size, source, mask});
        width = image.GetWidth();
    }
    std::vector<CBlit> blits;
    int width = 0;
};

class StateBitmapTest : public ::testing::Test {
protected:
    // The folder carries the test's name, so tests of this fixture do not share files, and
    // anything left by an earlier run is removed first. The final "/" is needed because file names
    // are appended directly.
    void SetUp() override {
        folder = (fs::path(::testing::TempDir()) /
                  ("kd-state-" +
                   std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())))
                     .string() +
                 "/";
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    void Write(const std::string& name, int width, int height) {
        // A failed ASSERT leaves only this helper, not the test that called it. The test then goes
        // on and fails at its own Load.
        ASSERT_TRUE(pictures::WriteBmp(folder + name + ".bmp",
                                       pictures::CPicture(width, height, 0x336699)));
    }

    std::string folder;
    // The test framework builds a new fixture object for each test, so the recorded blits start
    // empty every time.
    CRecordingContext context;
};

TEST_F(StateBitmapTest, VerticalStripOfSixtyFourFrames) {
    Write("Pads64", 100, 6400);
    UL::CStateBitmapFactory factory(folder);
    EXPECT_EQ(factory.GetFolder(), folder);
    // Create only describes the strip: name, frame count, horizontal or not, mask or not. No
    // picture is read until Load, so the frame size is still zero on the next line.
    const boost::shared_ptr<UL::CStateBitmap> bitmap = factory.Create("Pads64", 64, false, false);
    EXPECT_EQ(bitmap->GetFrameSize(), UL::CSize(0, 0));
    ASSERT_TRUE(bitmap->Load(factory.GetFolder()));
    // The 64 frames share the height: 6400 / 64 = 100, while the width is that of the whole
    // picture.
    EXPECT_EQ(bitmap->GetFrameSize(), UL::CSize(100, 100));
    EXPECT_EQ(bitmap->GetBitmapSize(), UL::CSize(100, 6400));

    const UL::CDrawInfo drawInfo(&context, nullptr, 0);
    bitmap->DrawState(drawInfo, UL::CPoint(7, 9), 17);
    ASSERT_EQ(context.blits.size(), 1u);
    const CBlit& blit = context.blits[0];
    EXPECT_FALSE(blit.masked);
    EXPECT_EQ(blit.destination, UL::CPoint(7, 9));
    EXPECT_EQ(blit.size, UL::CSize(100, 100));
    // Frame numbers start at 0, so frame 17 begins 17 * 100 = 1700 rows down.
    EXPECT_EQ(blit.source, UL::CPoint(0, 1700));
    EXPECT_EQ(context.width, 100);
}

TEST_F(StateBitmapTest, HorizontalStripWithMask) {
    Write("Strip", 200, 100);
    UL::CStateBitmap bitmap("Strip", 4, true, true);
    ASSERT_TRUE(bitmap.Load(folder));
    // The four frames share the width, 200 / 4 = 50. The mask takes the lower half of the height,
    // which leaves 100 / 2 = 50 for a frame.
    EXPECT_EQ(bitmap.GetFrameSize(), UL::CSize(50, 50));
    const UL::CDrawInfo drawInfo(&context, nullptr, 0);
    bitmap.DrawState(drawInfo, UL::CPoint(0, 0), 2);
    ASSERT_EQ(context.blits.size(), 1u);
    EXPECT_TRUE(context.blits[0].masked);
    EXPECT_EQ(context.blits[0].source, UL::CPoint(100, 0));
    // Frame 2 starts at x = 2 * 50 = 100, and its mask lies directly below it, one frame height
    // further down.
    EXPECT_EQ(context.blits[0].mask, UL::CPoint(100, 50));
}

// In the first case the mask halves the width, 60 / 2 = 30, and three frames share the height, 90
// / 3 = 30, so frame 2 starts at y = 60 with its mask at x = 30. In the last case 103 / 10 gives
// 10, so frame 9 starts at y = 90 and the bottom three rows belong to no frame.
TEST_F(StateBitmapTest, OtherLayouts) {
    const struct {
        int width, height, frames;
        bool horizontal, mask;
        UL::CSize frame;
        int drawn;
        UL::CPoint source, maskSource;
    } cases[] = {
        // A vertical strip's mask lies to the right of its frames.
        {60, 90, 3, false, true, {30, 30}, 2, {0, 60}, {30, 60}},
        // Without a mask the whole height is one row of frames.
        {90, 20, 3, true, false, {30, 20}, 1, {30, 0}, {0, 0}},
        // Integer division drops the remainder.
        {10, 103, 10, false, false, {10, 10}, 9, {0, 90}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        Write("Case", c.width, c.height);
        UL::CStateBitmap bitmap("Case", c.frames, c.horizontal, c.mask);
        ASSERT_TRUE(bitmap.Load(folder));
        EXPECT_EQ(bitmap.GetFrameSize(), c.frame);
        // The context is shared by all the cases, so the blits of the case before must go for the
        // count of one to hold.
        context.blits.clear();
        bitmap.DrawState(UL::CDrawInfo(&context, nullptr, 0), UL::CPoint(), c.drawn);
        ASSERT_EQ(context.blits.size(), 1u);
        EXPECT_EQ(context.blits[0].masked, c.mask);
        EXPECT_EQ(context.blits[0].source, c.source);
        EXPECT_EQ(context.blits[0].mask, c.maskSource);
    }
}

TEST_F(StateBitmapTest, APictureThatDoesNotLoadHasNoFramesAndDrawsNothing) {
    UL::CStateBitmap missing("Missing", 64, false, false);
    // A missing file is reported by the return value, and the frame size stays zero. Drawing after
    // that is allowed and does nothing.
    EXPECT_FALSE(missing.Load(folder));
    EXPECT_EQ(missing.GetFrameSize(), UL::CSize(0, 0));
    missing.DrawState(UL::CDrawInfo(&context, nullptr, 0), UL::CPoint(), 3);
    EXPECT_TRUE(context.blits.empty());

    // The stream is a temporary that is destroyed at the end of this statement, so the text is
    // written and the file closed before Load opens it.
    std::ofstream(folder + "Text.bmp") << "not a picture at all";
    UL::CStateBitmap text("Text", 1, false, false);
    EXPECT_FALSE(text.Load(folder));
    EXPECT_EQ(text.GetFrameSize(), UL::CSize(0, 0));

    // A picture that loaded and is freed draws nothing either, and loads again.
    Write("Again", 20, 40);
    UL::CStateBitmap again("Again", 2, false, false);
    ASSERT_TRUE(again.Load(folder));
    // Free gives up the picture but not the description of the strip, so the same object can be
    // loaded a second time without being made again.
    again.Free();
    again.DrawState(UL::CDrawInfo(&context, nullptr, 0), UL::CPoint(), 1);
    EXPECT_TRUE(context.blits.empty());
    ASSERT_TRUE(again.Load(folder));
    again.DrawState(UL::CDrawInfo(&context, nullptr, 0), UL::CPoint(), 1);
    // This is the first blit of the whole test, because none of the earlier draws reached the
    // context.
    EXPECT_EQ(context.blits.size(), 1u);
    // Without a device context nothing is drawn.
    again.DrawState(UL::CDrawInfo(nullptr, nullptr, 0), UL::CPoint(), 1);
    // The count has not changed: a loaded bitmap with a null context draws nothing.
    EXPECT_EQ(context.blits.size(), 1u);
}

}  // namespace
