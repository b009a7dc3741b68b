/*
 * Checks the sample iterator interfaces, at compile time for their base classes and return types,
 * and at run time through a stream without samples. The stream counts its destructions in a
 * global, which shows whether deletion through different bases reaches the derived destructor. The
 * consumer loop asks IsValid before it calls Get and Next, so an empty stream is never read.
 */
#include "sound/streams/SampleIterator.h"

#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

namespace {

using namespace SL;

// The 24- and 32-bit formats share the element type and so the toolkit
// interface; only the typed interface tells them apart.
static_assert(std::is_base_of<GT::IInputIterator<std::int32_t, IInputSampleIterator>,
                              ITypedInputSampleIterator<INTEGER24>>::value,
              "");
static_assert(std::is_base_of<GT::IInputIterator<std::int32_t, IInputSampleIterator>,
                              ITypedInputSampleIterator<INTEGER32>>::value,
              "");
static_assert(!std::is_base_of<ITypedInputSampleIterator<INTEGER24>,
                               ITypedInputSampleIterator<INTEGER32>>::value,
              "");
static_assert(std::is_base_of<GT::IOutputIterator<const short&, IOutputSampleIterator>,
                              ITypedOutputSampleIterator<INTEGER16>>::value,
              "");
// The interface is abstract, so declval supplies a reference for the type check without creating
// an object.
static_assert(std::is_same<decltype(std::declval<ITypedInputSampleIterator<INTEGER8>&>().Get()),
                           unsigned char>::value,
              "");

// Shared by the tests and raised by each Empty that goes away, so a test that checks it must reset
// it first.
int g_destroyed = 0;

// IsValid is false from the start, so the 0 that Get returns never counts as a sample.
class Empty : public ITypedInputSampleIterator<INTEGER16> {
public:
    ~Empty() override { ++g_destroyed; }
    bool IsValid() const override { return false; }
    void Next() override {}
    short Get() const override { return 0; }
    const CSampleAttribute& GetAttribute() const override { return m_attribute; }
    bool IsGood() const override { return true; }
    std::int64_t ToSourcePosition(std::int64_t count) const override { return count; }
    void Seek(std::int32_t) override {}
    std::int32_t GetPosition() const override { return 0; }
    std::int32_t GetPosition(std::int32_t offset) const override { return offset; }

private:
    CSampleAttribute m_attribute;
};

TEST(SampleIterator, DestroyedThroughEitherBase) {
    g_destroyed = 0;
    { std::unique_ptr<GT::IIteratorBase> a(new Empty); }
    { std::unique_ptr<ILocatable1D> b(new Empty); }
    { std::unique_ptr<IInputSampleIterator> c(new Empty); }
    // Each scope above deletes one object through a different base, and the counter rises only
    // when the derived destructor runs.
    EXPECT_EQ(g_destroyed, 3);
}

TEST(SampleIterator, ConsumerLoopOverAnEmptyStreamReadsNothing) {
    Empty it;
    int reads = 0;
    while (it.IsValid()) {
        it.Get();
        ++reads;
        it.Next();
    }
    EXPECT_EQ(reads, 0);
    // The attribute can be read although there are no samples; default construction leaves it at
    // native byte order.
    EXPECT_EQ(it.GetAttribute().GetEndianness(), GT::CEndianness::NATIVE);
}

}  // namespace
