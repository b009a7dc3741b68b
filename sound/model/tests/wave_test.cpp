/*
 * Exercises waves made by SL::CreateWave, and directly as CWave<INTEGER16>, through their
 * interface. A parameterised test checks which sample format a requested code yields and what a
 * fresh wave holds. The remaining tests cover setters against Correct, equality of clones, and
 * which parts copies and setters share. Sharing is judged by comparing raw pointers, equality of
 * content by IsEqual, so two waves can be equal while holding different objects.
 */
#include "sound/model/Wave.h"

#include <gtest/gtest.h>

#include <ostream>

#include <memory>
#include <string>

namespace {

using SL::CBitDepth;
using SL::CLocationRange;
using SL::CWaveFormat;

// One row of the creation table: the code asked for and the code the wave must report, which
// differ where CreateWave falls back.
struct CreateCase {
    CBitDepth requested;
    CBitDepth made;
};
// Test names stay readable and stable.
void PrintTo(const CreateCase& c, std::ostream* os) {
    *os << c.requested.ToString();
}

class WaveCreateTest : public ::testing::TestWithParam<CreateCase> {};

// A fresh wave has no channels, so its range is {0, 0}, and it is already valid without a call to
// Correct.
TEST_P(WaveCreateTest, MakesTheInstanceOfTheCodeOrFloat64) {
    const auto w = SL::CreateWave(CWaveFormat::WAVE, GetParam().requested);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->GetBitDepth() == GetParam().made) << GetParam().requested.ToString();
    // The original depth starts as the depth made, not the one requested: a request for COMPLEX32
    // reports FLOAT64 here too.
    EXPECT_TRUE(w->GetOriginalBitDepth() == GetParam().made);
    EXPECT_TRUE(w->GetWaveFormat() == CWaveFormat::WAVE);
    EXPECT_EQ(w->GetChannelsPtr()->size(), 0u);
    EXPECT_EQ(w->GetRange(), (CLocationRange{0, 0}));
    EXPECT_EQ(w->GetSampleRate(), 32000.0);
    EXPECT_TRUE(w->IsValid());
    // New channels of the wave are channels of its code.
    w->GetChannelsPtr()->SetChannelCount(1);
    // Clone hands over a raw pointer that the caller owns, hence the unique_ptr. A null channel
    // would mean that the collection does not know which sample type to create.
    std::unique_ptr<SL::IChannel> probe(w->GetChannelsPtr()->at(0)->Clone());
    EXPECT_FALSE(probe->IsNull());
}

// The first seven codes come back unchanged. COMPLEX32, COMPLEX64, POINT64 and NONE have no wave
// of their own and must yield FLOAT64.
INSTANTIATE_TEST_SUITE_P(Cases, WaveCreateTest,
                         ::testing::Values(CreateCase{CBitDepth::INTEGER8S, CBitDepth::INTEGER8S},
                                           CreateCase{CBitDepth::INTEGER8, CBitDepth::INTEGER8},
                                           CreateCase{CBitDepth::INTEGER16, CBitDepth::INTEGER16},
                                           CreateCase{CBitDepth::INTEGER24, CBitDepth::INTEGER24},
                                           CreateCase{CBitDepth::INTEGER32, CBitDepth::INTEGER32},
                                           CreateCase{CBitDepth::FLOAT32, CBitDepth::FLOAT32},
                                           CreateCase{CBitDepth::FLOAT64, CBitDepth::FLOAT64},
                                           CreateCase{CBitDepth::COMPLEX32, CBitDepth::FLOAT64},
                                           CreateCase{CBitDepth::COMPLEX64, CBitDepth::FLOAT64},
                                           CreateCase{CBitDepth::POINT64, CBitDepth::FLOAT64},
                                           CreateCase{CBitDepth::NONE, CBitDepth::FLOAT64}),
                         [](const ::testing::TestParamInfo<CreateCase>& i) {
                             // GoogleTest needs unique names of letters, digits and underscores,
                             // so a requested code may appear in just one row of the table.
                             return i.param.requested.ToString();
                         });

TEST(WaveTest, SettersStoreAndOnlyCorrectRepairs) {
    auto w = SL::CreateWave(CWaveFormat::WAVE, CBitDepth::INTEGER16);
    // The setter takes a negative rate as it is, and IsValid reports it. Correct then moves -1.0
    // to 0.0, which counts as valid.
    w->SetSampleRate(-1.0);
    EXPECT_EQ(w->GetSampleRate(), -1.0);
    EXPECT_FALSE(w->IsValid());
    w->Correct();
    EXPECT_EQ(w->GetSampleRate(), 0.0);
    EXPECT_TRUE(w->IsValid());
    // Channels take part in validity and correction.
    w->GetChannelsPtr()->SetChannelCount(1);
    // Correct on the wave reaches into its channels: a pan of 3.0 is brought back to 1.0.
    w->GetChannelsPtr()->at(0)->SetPan(3.0);
    EXPECT_FALSE(w->IsValid());
    w->Correct();
    EXPECT_EQ(w->GetChannelsPtr()->at(0)->GetPan(), 1.0);
    // The original depth is a separate record. Changing it to INTEGER24 leaves the samples' own
    // format at INTEGER16.
    w->SetOriginalBitDepth(CBitDepth::INTEGER24);
    EXPECT_TRUE(w->GetOriginalBitDepth() == CBitDepth::INTEGER24);
    EXPECT_TRUE(w->GetBitDepth() == CBitDepth::INTEGER16);
    // Text is kept as lines and each is written back with a line end, so "a\nb" gives two lines
    // and returns as "a\nb\n".
    w->SetText("a\nb");
    EXPECT_EQ(w->GetTextLines().size(), 2u);
    EXPECT_EQ(w->GetText(), "a\nb\n");
}

TEST(WaveTest, CloneEqualsItsSourceUntilChanged) {
    auto w = SL::CreateWave(CWaveFormat::WAVE, CBitDepth::FLOAT32);
    w->GetChannelsPtr()->SetChannelCount(2);
    w->SetRange({0, 4});
    w->SetKey1(61.0);
    std::unique_ptr<SL::IWave> clone(w->Clone());
    EXPECT_TRUE(clone->IsEqual(*w));
    // The clone has its own collection and its own channels, so the equality above comes from
    // comparing values, not pointers.
    EXPECT_NE(clone->GetChannelsPtr(), w->GetChannelsPtr());
    EXPECT_NE(clone->GetChannelsPtr()->at(0), w->GetChannelsPtr()->at(0));
    clone->SetName("other");
    EXPECT_FALSE(clone->IsEqual(*w));
    std::unique_ptr<SL::IWave> c2(w->Clone());
    // A change inside one channel is enough to break equality, so IsEqual must compare the
    // channels' contents as well as the wave's own fields.
    c2->GetChannelsPtr()->at(1)->SetLevel(0.25);
    EXPECT_FALSE(c2->IsEqual(*w));
    const auto f64 = SL::CreateWave(CWaveFormat::WAVE, CBitDepth::FLOAT64);
    const auto f32 = SL::CreateWave(CWaveFormat::WAVE, CBitDepth::FLOAT32);
    // Both waves are empty and differ just in sample format, which shows that the format takes
    // part in equality.
    EXPECT_FALSE(f32->IsEqual(*f64));
    EXPECT_TRUE(f32->IsEqual(*SL::CreateWave(CWaveFormat::WAVE, CBitDepth::FLOAT32)));
}

TEST(WaveTest, ShallowAndDeepCopies) {
    SL::CWave<SL::INTEGER16> w(CWaveFormat::WAVE);
    w.GetChannelsPtr()->SetChannelCount(2);
    // With false, the copy gets a new collection that points to the same channel objects, so an
    // edit to a channel shows in both waves. The loop is a separate object even in this copy.
    SL::CWave<SL::INTEGER16> shallow(w, false);
    EXPECT_NE(shallow.GetChannelsPtr(), w.GetChannelsPtr());
    EXPECT_EQ(shallow.GetChannelsPtr()->at(0), w.GetChannelsPtr()->at(0));
    EXPECT_NE(shallow.GetLoopPtr(), w.GetLoopPtr());
    SL::CWave<SL::INTEGER16> deep(w, true);
    EXPECT_NE(deep.GetChannelsPtr()->at(0), w.GetChannelsPtr()->at(0));
    EXPECT_TRUE(deep.IsEqual(w));
    EXPECT_NE(deep.GetTypedChannels()[0], nullptr);
}

TEST(WaveTest, SetChannelsSharesTheCollection) {
    auto a = SL::CreateWave(CWaveFormat::WAVE, CBitDepth::INTEGER16);
    auto b = SL::CreateWave(CWaveFormat::WAVE, CBitDepth::INTEGER16);
    a->GetChannelsPtr()->SetChannelCount(2);
    b->SetChannels(a->GetChannels());
    // The range is set through one wave and read through the other, which works because it is kept
    // with the shared collection.
    a->SetRange({0, 10});
    EXPECT_EQ(b->GetRange(), (CLocationRange{0, 10}));
    EXPECT_EQ(b->GetChannelsPtr(), a->GetChannelsPtr());
    b->SetChannels(boost::shared_ptr<SL::CChannelCollection>());  // ignored
    EXPECT_EQ(b->GetChannelsPtr(), a->GetChannelsPtr());
    // A collection of null channels stands in for a header-only read.
    auto header =
        boost::shared_ptr<SL::CChannelCollection>(new SL::CChannelCollection(CWaveFormat::WAVE));
    // This collection was built without a sample type, so the channels it adds are null channels.
    // It can still carry a range of 250 without any samples behind it.
    header->SetChannelCount(2);
    header->SetRange({0, 250});
    b->SetChannels(header);
    EXPECT_EQ(b->GetRange(), (CLocationRange{0, 250}));
    EXPECT_TRUE(b->GetChannelsPtr()->at(1)->IsNull());
    // GetTypedChannels belongs to the typed class, so the test casts down to the CWave that
    // CreateWave makes for INTEGER16.
    auto* typed = dynamic_cast<SL::CWave<SL::INTEGER16>*>(b.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->GetTypedChannels()[0], nullptr);  // a null channel is no typed channel
    EXPECT_TRUE(b->IsValid());
}

TEST(WaveTest, SetLoopSharesAndCloneOwns) {
    auto a = SL::CreateWave(CWaveFormat::WAVE, CBitDepth::INTEGER16);
    auto b = SL::CreateWave(CWaveFormat::WAVE, CBitDepth::INTEGER16);
    b->SetLoop(a->GetLoop());
    a->GetLoopPtr()->SetP3(50.0);
    EXPECT_EQ(b->GetLoopPtr()->GetP3(), 50.0);
    // The clone gets its own loop although its source shares one: setting 7.0 on the clone leaves
    // 50.0 in the shared loop.
    std::unique_ptr<SL::IWave> c(b->Clone());
    c->GetLoopPtr()->SetP3(7.0);
    EXPECT_EQ(a->GetLoopPtr()->GetP3(), 50.0);
    // A null loop or envelope must not leave the wave without one, since callers use GetLoopPtr
    // and GetEnvelopePtr directly.
    b->SetLoop(boost::shared_ptr<SL::ILoop>());
    b->SetEnvelope(boost::shared_ptr<SL::CEnvelope>());
    ASSERT_NE(b->GetLoopPtr(), nullptr);
    ASSERT_NE(b->GetEnvelopePtr(), nullptr);
    EXPECT_TRUE(b->IsValid());
}

}  // namespace
