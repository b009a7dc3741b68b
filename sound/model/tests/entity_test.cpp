/*
 * Checks how the current domain is created and replaced, how a domain's descriptions add rules to
 * an entity's own, when two entities are equal, and what attribute copying carries over. The
 * current domain is state shared by the whole process, so a test that installs its own must
 * install a default one again before it ends.
 */
#include "sound/model/Entity.h"
#include "sound/model/Channel.h"
#include "sound/model/Envelope.h"
#include "sound/model/Loop.h"

#include <gtest/gtest.h>

namespace {

TEST(EntityTest, CurrentDomainIsCreatedOnceAndAcceptsEverything) {
    SL::IDomain& a = SL::CurrentDomain();
    SL::IDomain& b = SL::CurrentDomain();
    EXPECT_EQ(&a, &b);
    EXPECT_NE(dynamic_cast<SL::CDefaultDomain*>(&a), nullptr);
    SL::CLoop loop;
    EXPECT_TRUE(a.GetLoopDescription().IsValid(loop));
    EXPECT_EQ(&a.GetLoopDescription(), &b.GetLoopDescription());
    SL::SetCurrentDomain(boost::shared_ptr<SL::IDomain>());  // an empty domain is never installed
    EXPECT_EQ(&SL::CurrentDomain(), &a);
}

// A domain whose channel description refuses channels named "bad" and
// renames them on Correct: the entity's own rules run first.
class CStrictDomain : public SL::CDefaultDomain {
public:
    class CChannelRule : public SL::IEntityDescription<SL::IChannel> {
    public:
        void Correct(SL::IChannel& c) override {
            // Records the pan at the moment the description is reached, which lets the test see
            // what Correct had already changed by then.
            seenPan = c.GetPan();
            if (c.GetName() == "bad")
                c.SetName("good");
        }
        bool IsValid(const SL::IChannel& c) override { return c.GetName() != "bad"; }
        double seenPan = 0.0;
    };
    SL::IEntityDescription<SL::IChannel>& GetChannelDescription() override { return rule; }
    CChannelRule rule;
};

TEST(EntityTest, DomainDescriptionsRunAfterTheBlockRules) {
    auto strict = boost::shared_ptr<CStrictDomain>(new CStrictDomain);
    // Keeping a typed pointer lets the test read the rule's record after the channel has used it.
    SL::SetCurrentDomain(strict);
    {
        SL::CChannel<SL::INTEGER16> c(SL::CWaveFormat::WAVE);
        c.SetName("bad");
        c.SetPan(5.0);
        EXPECT_FALSE(c.IsValid());
        c.Correct();
        EXPECT_EQ(strict->rule.seenPan, 1.0);  // the pan was clamped before the description ran
        EXPECT_EQ(c.GetName(), "good");
        EXPECT_TRUE(c.IsValid());
    }
    // Without this, later tests in the same process would still run under the strict rule.
    SL::SetCurrentDomain(boost::shared_ptr<SL::IDomain>(new SL::CDefaultDomain));
}

TEST(EntityTest, EqualityNeedsTheSameClassAndEqualNames) {
    SL::CLoop loop;
    SL::CEnvelope envelope(SL::CWaveFormat::NONE);
    SL::CNullChannel channel(SL::CWaveFormat::NONE);
    EXPECT_FALSE(loop.IsEqual(envelope));
    EXPECT_FALSE(envelope.IsEqual(loop));
    EXPECT_FALSE(channel.IsEqual(loop));
    SL::CLoop other;
    EXPECT_TRUE(loop.IsEqual(other));
    // The third string alone is enough to break equality.
    other.SetString3("3");
    EXPECT_FALSE(loop.IsEqual(other));
}

TEST(EntityTest, AssignAttributesCopiesTheEntityBlockOnly) {
    SL::CLoop src;
    src.SetActive(true);
    src.SetName("n");
    src.SetString2("s2");
    src.SetString3("s3");
    src.SetP3(4.0);
    // Source and target are different entity classes, so only what they share can be copied.
    SL::CEnvelope dst(SL::CWaveFormat::NONE);
    dst.AssignAttributes(src);
    EXPECT_TRUE(dst.IsActive());
    EXPECT_EQ(dst.GetName(), "n");
    EXPECT_EQ(dst.GetString2(), "s2");
    EXPECT_EQ(dst.GetString3(), "s3");
    dst.AssignAttributes(dst);
    EXPECT_EQ(dst.GetName(), "n");
}

}  // namespace
