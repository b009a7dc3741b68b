// The program's pictures on screen: the generated files load through the
// project's own BMP loader with the frame sizes the main form needs; the
// masked copy on a QImage; and the pad matrix widget, painted offscreen,
// shows in each pad's cell exactly the frame its state selects, and turns
// clicks into selections without letting a failure escape.
#include <QImage>
#include <QPainter>
#include <QTest>
#include <boost/make_shared.hpp>
#include <fstream>
#include <stdexcept>

#include "card/domain/Pads.h"
#include "card/files/Model.h"
#include "card/operations/ControllerKd770mx.h"
#include "qt_support.h"
#include "resources/pictures/BmpWriter.h"
#include "ui/adapters/DialogLayout.h"
#include "ui/core/StateBitmap.h"
#include "ui/qt/PadMatrixWidget.h"
#include "ui/qt/PainterDeviceContext.h"

namespace {

const std::string kBitmapFolder = std::string(KD_BINARY_DIR) + "/bin/Bitmap/";

class PicturesTest : public qttest::CQtTest {
protected:
    void TearDown() override {
        KD::GetPadBitmap().reset();
        KD::GetBackgroundBitmap().reset();
    }
};

TEST_F(PicturesTest, TheGeneratedPicturesLoadWithTheFramesTheFormNeeds) {
    UL::CStateBitmapFactory factory(kBitmapFolder);
    ASSERT_TRUE(KD::LoadPadBitmap(factory));
    ASSERT_TRUE(KD::LoadBackgroundBitmap(factory));
    const UL::CStateBitmap& pads = *KD::GetPadBitmap();
    const UL::CStateBitmap& background = *KD::GetBackgroundBitmap();
    EXPECT_EQ(pads.GetFrameSize(), UL::CSize(44, 44));
    EXPECT_EQ(pads.GetBitmapSize(), UL::CSize(44, 44 * 64));
    EXPECT_EQ(background.GetFrameSize(), UL::CSize(216, 162));

    // The background holds 4 x 3 cells with margin 5 and spacing 10, and
    // fits the form between y = 64 and the lower buttons' top.
    EXPECT_EQ(background.GetFrameWidth(), 2 * 5 + 4 * 44 + 3 * 10);
    EXPECT_EQ(background.GetFrameHeight(), 2 * 5 + 3 * 44 + 2 * 10);
    const platform::CBaseUnits form = platform::DialogBaseUnits(8);
    EXPECT_LE(background.GetFrameWidth(), platform::DialogUnitsToPixelsX(193, form));
    EXPECT_LE(64 + background.GetFrameHeight(), platform::DialogUnitsToPixelsY(140, form));

    // Frames 12 to 15 of each state are blank; the states of a pad differ.
    const GT::CBitmap& bitmap = pads.GetBitmap();
    auto frame = [&bitmap](int n) {
        return std::vector<std::uint32_t>(bitmap.GetPixels().begin() + n * 44 * 44,
                                          bitmap.GetPixels().begin() + (n + 1) * 44 * 44);
    };
    for (int state = 0; state < 4; ++state) {
        for (int blank = 12; blank < 16; ++blank) {
            const std::vector<std::uint32_t> pixels = frame(state * 16 + blank);
            EXPECT_EQ(std::count(pixels.begin(), pixels.end(), pixels.front()),
                      static_cast<long>(pixels.size()))
                << state * 16 + blank;
        }
    }
    for (int pad = 0; pad < 12; ++pad) {
        for (int a = 0; a < 4; ++a)
            for (int b = a + 1; b < 4; ++b)
                EXPECT_NE(frame(a * 16 + pad), frame(b * 16 + pad)) << pad;
        if (pad > 0) {
            EXPECT_NE(frame(pad), frame(pad - 1));  // each pad is numbered
        }
    }
}

TEST_F(PicturesTest, TheMaskedCopyKeepsTheDestinationWhereTheMaskIsWhite) {
    // Two frames of 4 x 4 side by side, their masks below: frame 1 is red on
    // its left half, black (transparent) on its right; its mask is black
    // (opaque) on the left, white on the right.
    pictures::CPicture strip(8, 8, 0x000000);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            strip.At(x, y) = 0x00FF00;                  // frame 0: green
            strip.At(4 + x, y) = x < 2 ? 0xFF0000 : 0;  // frame 1
            strip.At(x, 4 + y) = 0;                     // mask 0: all opaque
            strip.At(4 + x, 4 + y) = x < 2 ? 0 : 0xFFFFFF;
        }
    }
    const std::vector<std::uint8_t> bytes = pictures::EncodeBmp(strip);
    const std::string folder = ::testing::TempDir();
    {
        std::ofstream out(folder + "/Masked.bmp", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    UL::CStateBitmap bitmap("Masked", 2, true, true);
    ASSERT_TRUE(bitmap.Load(folder + "/"));
    ASSERT_EQ(bitmap.GetFrameSize(), UL::CSize(4, 4));

    QImage target(10, 10, QImage::Format_RGB32);
    target.fill(QColor(0, 0, 255));
    {
        QPainter painter(&target);
        UL::CPainterDeviceContext context(painter);
        const UL::CDrawInfo drawInfo(&context, nullptr, 0);
        bitmap.DrawState(drawInfo, UL::CPoint(2, 3), 1);
    }
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 3 && y < 7;
            const QRgb expected = inside && x < 4 ? qRgb(255, 0, 0) : qRgb(0, 0, 255);
            EXPECT_EQ(target.pixel(x, y), expected) << x << "," << y;
        }
    }
    // Frame 0 over its all-black mask replaces the destination.
    {
        QPainter painter(&target);
        UL::CPainterDeviceContext context(painter);
        bitmap.DrawState(UL::CDrawInfo(&context, nullptr, 0), UL::CPoint(0, 0), 0);
    }
    EXPECT_EQ(target.pixel(3, 3), qRgb(0, 255, 0));
    EXPECT_EQ(target.pixel(3, 4), qRgb(255, 0, 0));  // frame 1's red, left where it was
    std::remove((folder + "/Masked.bmp").c_str());
}

class PadWidgetTest : public PicturesTest {
protected:
    void SetUp() override {
        PicturesTest::SetUp();
        UL::CStateBitmapFactory factory(kBitmapFolder);
        ASSERT_TRUE(KD::LoadPadBitmap(factory));
        ASSERT_TRUE(KD::LoadBackgroundBitmap(factory));
        controller.reset(new KD::CControllerKd770mx(&model, nullptr, nullptr));
        widget = std::make_unique<UL::CPadMatrixWidget>(controller.get(), nullptr);
        widget->show();
        ASSERT_TRUE(qttest::WaitForExposed(widget.get()));
    }
    void TearDown() override {
        widget.reset();
        controller.reset();
        PicturesTest::TearDown();
    }
    // The cell of each pad in the widget's picture must be exactly its frame.
    void ExpectFrames(const std::vector<int>& frames) {
        const QImage shown = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), QSize(216, 162));
        const GT::CBitmap& pads = KD::GetPadBitmap()->GetBitmap();
        const GT::CBitmap& background = KD::GetBackgroundBitmap()->GetBitmap();
        for (int i = 0; i < 12; ++i) {
            const KD::APad& pad = *widget->GetMatrix().GetPads()[static_cast<std::size_t>(i)];
            int wrong = 0;
            for (int y = 0; y < 44; ++y)
                for (int x = 0; x < 44; ++x)
                    wrong += shown.pixel(pad.GetX() + x, pad.GetY() + y) !=
                             pads.GetPixel(x, frames[static_cast<std::size_t>(i)] * 44 + y);
            EXPECT_EQ(wrong, 0) << "pad " << i << " frame " << frames[static_cast<std::size_t>(i)];
        }
        // Between the pads: the background.
        for (const QPoint p : {QPoint(1, 1), QPoint(52, 30), QPoint(214, 160)})
            EXPECT_EQ(shown.pixel(p), background.GetPixel(p.x(), p.y()));
    }

    KD::CModel model{KD::kCardKd770mx};
    std::unique_ptr<KD::CControllerKd770mx> controller;
    std::unique_ptr<UL::CPadMatrixWidget> widget;
};

TEST_F(PadWidgetTest, EachCellShowsTheFrameOfItsState) {
    // No card: every pad dark.
    widget->RefreshPads();
    std::vector<int> frames;
    for (int i = 0; i < 12; ++i)
        frames.push_back(i);
    ExpectFrames(frames);

    // A bank with samples on pads 4 and 6, pad 6 selected, pad 9 selected.
    model.bankId = 0;
    model.records[static_cast<std::size_t>(model.descriptor.GetPadIndex(0, 4))].endFrame = 100;
    model.records[static_cast<std::size_t>(model.descriptor.GetPadIndex(0, 6))].endFrame = 100;
    model.padId = 6;
    widget->RefreshPads();
    frames[4] = 16 + 4;  // lit
    frames[6] = 48 + 6;  // lit and selected
    ExpectFrames(frames);
    model.padId = 9;
    widget->RefreshPads();
    frames[6] = 16 + 6;
    frames[9] = 32 + 9;  // selected
    ExpectFrames(frames);

    // A disabled pad shows state 0 whatever its flags.
    widget->GetMatrix().GetPads()[4]->SetEnabled(false);
    widget->GetMatrix().GetPads()[4]->Invalidate();
    frames[4] = 4;
    ExpectFrames(frames);
}

TEST_F(PadWidgetTest, ClicksSelectThroughTheControllerAndFailuresStayInside) {
    model.bankId = 1;
    model.volumeName = "/card";
    widget->RefreshPads();
    const KD::APad& pad = *widget->GetMatrix().GetPads()[5];
    QTest::mouseClick(widget.get(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(pad.GetX() + 20, pad.GetY() + 20));
    EXPECT_EQ(model.padId, 5);
    QTest::mouseClick(widget.get(), Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(model.padId, 5);

    class CThrowing : public KD::APad::ISelectionEventListener {
    public:
        void OnSelect(KD::APad&) override { throw std::runtime_error("listener failed"); }
    };
    widget->GetMatrix().GetPads()[7]->SetSelectionListener(boost::make_shared<CThrowing>());
    const KD::APad& seventh = *widget->GetMatrix().GetPads()[7];
    QTest::mouseClick(widget.get(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(seventh.GetX() + 1, seventh.GetY() + 1));
    EXPECT_EQ(model.padId, 5);  // nothing changed, and the test goes on
    widget->GetMatrix().GetPads()[7]->SetSelectionListener(
        boost::make_shared<KD::CPadSelectionEventListener>(controller.get(), nullptr));
    QTest::keyClick(widget.get(), Qt::Key_Space);  // every pad in turn: the last ends selected
    EXPECT_EQ(model.padId, 11);
}

}  // namespace
