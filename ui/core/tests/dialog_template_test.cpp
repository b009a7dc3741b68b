// Dialog templates in their two binary encodings: the program's own data
// written and read back, a template written by hand, and truncated input.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ui/core/DialogTemplate.h"
#include "ui/core/DialogTemplatesMain.h"

namespace {

using UL::CDialogTemplate;

// Gathers the keys of the item map; comparing sets leaves the order of the controls out of the
// test.
std::set<std::int32_t> Ids(const CDialogTemplate& dialog) {
    std::set<std::int32_t> ids;
    for (const auto& item : dialog.GetItems())
        ids.insert(item.first);
    return ids;
}

// The program's template of that id, written in one encoding and read back.
std::unique_ptr<CDialogTemplate> Parsed(int id, bool extended) {
    // The checks here are EXPECT, since a gtest ASSERT cannot be used in a function that returns a
    // value. An unknown id therefore records a failure and still returns an empty template, never
    // a null pointer.
    auto dialog = std::make_unique<CDialogTemplate>();
    const UL::CDialogTemplateData* data = UL::FindDialogTemplate(id);
    EXPECT_NE(data, nullptr) << id;
    if (data) {
        EXPECT_TRUE(dialog->Parse(UL::EncodeDialogTemplate(*data, extended)));
    }
    return dialog;
}

// The parameter chooses the encoding: true for extended, false for classic.
class MainForm : public testing::TestWithParam<bool> {};

TEST_P(MainForm, IdsPositionsAndTheFirstOfTwoLabels) {
    const bool extended = GetParam();
    const auto parsed = Parsed(UL::DIALOG_MAIN_FORM, extended);
    const CDialogTemplate& form = *parsed;
    EXPECT_EQ(form.IsExtended(), extended);
    // Seven controls are counted but six ids are expected below, because the two labels sharing -1
    // give one id.
    EXPECT_EQ(form.GetItemCount(), 7);
    EXPECT_EQ(form.GetWidth(), 193);
    EXPECT_EQ(form.GetHeight(), 179);
    EXPECT_EQ(form.GetStyle(), 0x40000048u);
    EXPECT_EQ(Ids(form), (std::set<std::int32_t>{-1, 2, 1016, 1017, 1018, 1027}));

    // Two labels share -1: the first one, at 7,7, is kept.
    const CDialogTemplate::CDialogItemTemplate* label = form.FindItem(-1);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetX(), 7);
    EXPECT_EQ(label->GetY(), 7);
    EXPECT_EQ(label->GetWidth(), 73);

    const CDialogTemplate::CDialogItemTemplate* import = form.FindItem(1018);
    ASSERT_NE(import, nullptr);
    EXPECT_EQ(import->GetX(), 7);
    EXPECT_EQ(import->GetY(), 140);
    EXPECT_EQ(import->GetWidth(), 50);
    EXPECT_EQ(import->GetHeight(), 14);
    EXPECT_EQ(import->IsExtended(), extended);
    // The extended item header adds a 4-byte help id and widens the control id from 2 to 4 bytes:
    // 18 + 4 + 2 = 24.
    EXPECT_EQ(import->GetHeader().size(), extended ? 24u : 18u);
}

INSTANTIATE_TEST_SUITE_P(BothEncodings, MainForm, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             // Names the two runs by their encoding in place of gtest's default
                             // index.
                             return std::string(info.param ? "Extended" : "Classic");
                         });

TEST(DialogTemplate, ClassicIdFFFFReadsAsMinusOneAndHighIdsStayPositive) {
    const auto parsedForm = Parsed(UL::DIALOG_MAIN_FORM, false);
    const CDialogTemplate& form = *parsedForm;
    const CDialogTemplate::CDialogItemTemplate* label = form.FindItem(-1);
    ASSERT_NE(label, nullptr);
    const std::vector<std::uint8_t>& header = label->GetHeader();
    // The id is the last word of the 18-byte classic item header: two 4-byte styles and four
    // 2-byte coordinates come before it, so it starts at offset 16.
    EXPECT_EQ(header[16], 0xFF);
    EXPECT_EQ(header[17], 0xFF);

    // The progress dialog's ids lie above 32767 and keep their value.
    const auto parsedProgress = Parsed(UL::DIALOG_PROGRESS, false);
    const CDialogTemplate& progress = *parsedProgress;
    // Reading the 16-bit id as signed would turn these ids negative, and FindItem would miss them.
    // Only 0xFFFF is to become -1.
    EXPECT_NE(progress.FindItem(UL::ID_PROGRESS_TEXT), nullptr);
    EXPECT_NE(progress.FindItem(UL::ID_PROGRESS_BAR), nullptr);
}

TEST(DialogTemplate, EveryTemplateReadsTheSameInBothEncodings) {
    for (int id : {int(UL::DIALOG_PROGRESS), int(UL::DIALOG_ABOUT), int(UL::DIALOG_WAVE_PANEL),
                   int(UL::DIALOG_MAIN_FORM)}) {
        const UL::CDialogTemplateData* data = UL::FindDialogTemplate(id);
        // ASSERT, because the data is dereferenced below.
        ASSERT_NE(data, nullptr) << id;
        const auto classicPtr = Parsed(id, false);
        const auto extendedPtr = Parsed(id, true);
        const CDialogTemplate& classic = *classicPtr;
        const CDialogTemplate& extended = *extendedPtr;
        EXPECT_EQ(Ids(classic), Ids(extended)) << id;
        // The count includes controls with a repeated id, so it is compared with the whole item
        // list and not with the size of the id set.
        EXPECT_EQ(classic.GetItemCount(), static_cast<int>(data->items.size()));
        for (const UL::CDialogItemData& item : data->items) {
            // Each id's first control, in both encodings.
            if (UL::FindDialogItem(*data, item.id) != &item)
                continue;
            for (const CDialogTemplate* parsed : {&classic, &extended}) {
                const auto* read = parsed->FindItem(item.id);
                ASSERT_NE(read, nullptr) << id << "/" << item.id;
                EXPECT_EQ(read->GetStyle(), item.style) << id << "/" << item.id;
                EXPECT_EQ(read->GetX(), item.x);
                EXPECT_EQ(read->GetY(), item.y);
                EXPECT_EQ(read->GetWidth(), item.cx);
                EXPECT_EQ(read->GetHeight(), item.cy);
            }
        }
    }
}

TEST(DialogTemplate, LoadWritesTheProgramsEncodingAndReadsIt) {
    CDialogTemplate form;
    ASSERT_TRUE(form.Load(UL::DIALOG_MAIN_FORM));
    EXPECT_TRUE(form.IsExtended());
    // Version and signature words 4, help id 4, two styles 8, item count 2 and four coordinates 8
    // make 26 bytes.
    EXPECT_EQ(form.GetExtendedHeader().size(), 26u);
    EXPECT_TRUE(form.GetClassicHeader().empty());
    EXPECT_EQ(Ids(form), (std::set<std::int32_t>{-1, 2, 1016, 1017, 1018, 1027}));

    CDialogTemplate panel;
    ASSERT_TRUE(panel.Load(UL::DIALOG_WAVE_PANEL));
    EXPECT_FALSE(panel.IsExtended());
    // The classic header has no version, signature or help id: two styles 8, item count 2 and four
    // coordinates 8 make 18 bytes.
    EXPECT_EQ(panel.GetClassicHeader().size(), 18u);
    EXPECT_EQ(panel.GetItems().size(), 13u);
    EXPECT_EQ(panel.FindItem(UL::ID_WAVE_FORMAT_LABEL)->GetWidth(), 94);

    // An unknown id leaves the template empty, even one that held a form.
    EXPECT_FALSE(form.Load(999));
    EXPECT_TRUE(form.IsEmpty());
    EXPECT_TRUE(form.GetItems().empty());
}

// Low byte first, whatever the byte order of the machine running the test.
void PutWord(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}
// Low word first, so 0x50010000 is stored as 00 00 01 50.
void PutDoubleWord(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    PutWord(bytes, static_cast<std::uint16_t>(value & 0xFFFF));
    PutWord(bytes, static_cast<std::uint16_t>(value >> 16));
}
// Writes UTF-16 units and a closing zero word; an empty text is that zero word alone.
void PutString(std::vector<std::uint8_t>& bytes, const std::u16string& text) {
    for (char16_t c : text)
        PutWord(bytes, static_cast<std::uint16_t>(c));
    PutWord(bytes, 0);
}

// A classic template as a resource compiler lays it out, with what the
// program's own writer never produces: a menu by ordinal, a named class and
// title, creation data, and a duplicate id.
std::vector<std::uint8_t> HandWrittenClassic() {
    std::vector<std::uint8_t> b;
    PutDoubleWord(b, 0x80C80040u);  // popup, caption, system menu, font
    PutDoubleWord(b, 0);
    // Must equal the number of item calls at the end of this function.
    PutWord(b, 3);  // items
    PutWord(b, 10);
    PutWord(b, 20);
    PutWord(b, 200);
    PutWord(b, 100);
    PutWord(b, 0xFFFF);  // menu 128 by ordinal
    PutWord(b, 128);
    PutString(b, u"MyClass");  // window class by name
    PutString(b, u"Caption");
    // Point size and face name stand here because the style has the font bit, 0x40; without that
    // bit a reader would take these bytes for the first item.
    PutWord(b, 8);
    PutString(b, u"MS Shell Dlg");
    auto item = [&](std::uint16_t id, std::int16_t x, std::int16_t y, bool namedClass,
                    std::uint16_t creationBytes) {
        // Each item starts on a 4-byte boundary counted from the start of the template. The header
        // ends at 82, so the first item starts at 84; its 45 bytes end at 129, so the second
        // starts at 132.
        while (b.size() % 4)
            b.push_back(0);
        PutDoubleWord(b, 0x50010000u);
        PutDoubleWord(b, 0);
        PutWord(b, static_cast<std::uint16_t>(x));
        PutWord(b, static_cast<std::uint16_t>(y));
        PutWord(b, 50);
        PutWord(b, 14);
        PutWord(b, id);
        // A class or title is either a zero-ended string or the word 0xFFFF followed by an
        // ordinal; the two branches cover both forms.
        if (namedClass) {
            PutString(b, u"Button");
            PutString(b, u"&Go");
        } else {
            PutWord(b, 0xFFFF);
            PutWord(b, 0x0082);
            PutWord(b, 0xFFFF);  // title: icon 128
            PutWord(b, 128);
        }
        // The count covers the data bytes alone, not this word. A reader that fails to skip them
        // loses its place for the next item.
        PutWord(b, creationBytes);
        for (std::uint16_t k = 0; k < creationBytes; ++k)
            b.push_back(0xAB);
    };
    // Three creation bytes give the item an odd length, so the next one is found only if the
    // reader skips the data and then aligns.
    item(1, 5, 6, true, 3);
    item(0xFFFF, 7, 8, false, 0);
    item(1, 9, 10, false, 0);  // a second control with id 1
    return b;
}

TEST(DialogTemplate, ReadsATemplateWrittenByHand) {
    const std::vector<std::uint8_t> bytes = HandWrittenClassic();
    CDialogTemplate dialog;
    ASSERT_TRUE(dialog.Parse(bytes));
    EXPECT_FALSE(dialog.IsExtended());
    EXPECT_EQ(dialog.GetX(), 10);
    EXPECT_EQ(dialog.GetHeight(), 100);
    EXPECT_EQ(Ids(dialog), (std::set<std::int32_t>{-1, 1}));
    EXPECT_EQ(dialog.FindItem(1)->GetX(), 5);  // the first of the two
    EXPECT_EQ(dialog.FindItem(-1)->GetY(), 8);
    EXPECT_EQ(dialog.FindItem(-1)->GetStyle(), 0x50010000u);
}

TEST(DialogTemplate, TruncatedTemplatesAreRefusedWhole) {
    for (bool extended : {false, true}) {
        const std::vector<std::uint8_t> full =
            UL::EncodeDialogTemplate(*UL::FindDialogTemplate(UL::DIALOG_MAIN_FORM), extended);
        // Tries each length from 0 to one byte short of the whole, so the cut falls once at every
        // position in the headers, strings and items.
        for (std::size_t size = 0; size < full.size(); ++size) {
            CDialogTemplate dialog;
            // A copy of just this size, so the bytes beyond the cut are not in the buffer being
            // parsed.
            const std::vector<std::uint8_t> part(full.begin(), full.begin() + size);
            EXPECT_FALSE(dialog.Parse(part.data(), part.size())) << size;
            // A refused template must not keep the header or the items read before the cut.
            EXPECT_TRUE(dialog.IsEmpty());
            EXPECT_TRUE(dialog.GetItems().empty());
        }
    }
    const std::vector<std::uint8_t> hand = HandWrittenClassic();
    CDialogTemplate dialog;
    // The last item has no creation data, so the missing byte is half of its count word.
    EXPECT_FALSE(dialog.Parse(hand.data(), hand.size() - 1));
    EXPECT_FALSE(dialog.Parse(nullptr, 0));
}

}  // namespace
