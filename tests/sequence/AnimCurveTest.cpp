// Animation curves: evaluation of linear, smooth and bezier channels, the sample counts of each sampling, the
// lazy rebuild, channels too short to evaluate, and the curve table.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sequence/AnimCurve.h"
#include "support/HeapFixture.h"

namespace {

// The handle offsets default to zero, so a test can give just x and value, as in {0.5f, 4}.
struct Pt
{
    float x, v;
    float inX = 0, inY = 0, outX = 0, outY = 0;
};

class AnimCurveTest : public HeapFixture
{
protected:
    // Builds a channel from plain numbers. Each point is complete before AddPoint, because a field
    // written later is noticed only after a Touch on that point.
    static CAnimCurveChannel* Channel(int32_t type, int32_t iterations, const std::vector<Pt>& points)
    {
        auto* c = new CAnimCurveChannel();
        c->m_type = type;
        c->m_iterations = iterations;
        for (const Pt& p : points) {
            auto* point = new CCurvePoint();
            point->m_x = p.x;
            point->m_value = p.v;
            point->m_inX = p.inX;
            point->m_inY = p.inY;
            point->m_outX = p.outX;
            point->m_outY = p.outY;
            c->AddPoint(point);
        }
        return c;
    }
};

struct EvalCase
{
    const char* what;
    std::vector<Pt> points;
    float x;
    float expected;
};

TEST_F(AnimCurveTest, LinearEvaluation)
{
    // The extrapolating cases follow the slope of the nearest span. For {0, 0} and {0.8, 8} it is
    // 10, so x = 1 gives 10; for {0.5, 5} and {1, 10} it is also 10, so x = 0 gives 5 - 0.5 * 10 =
    // 0. Equal x values make a span of no width, which has no slope, so the first value is
    // returned.
    const EvalCase cases[] = {
        {"inside", {{0, 0}, {1, 10}}, 0.25f, 2.5f},
        {"below 0 clamps", {{0, 0}, {1, 10}}, -3.0f, 0.0f},
        {"above 1 clamps", {{0, 0}, {1, 10}}, 7.0f, 10.0f},
        {"a step: the span starts at the last sample at x", {{0, 0}, {0.5f, 5}, {0.5f, 9}, {1, 9}}, 0.5f, 9.0f},
        {"two samples of equal x give the first", {{0.5f, 3}, {0.5f, 8}}, 0.7f, 3.0f},
        {"past the last point extrapolates the last span", {{0, 0}, {0.8f, 8}}, 1.0f, 10.0f},
        {"before the first point extrapolates the first span", {{0.5f, 5}, {1, 10}}, 0.0f, 0.0f},
    };
    for (const EvalCase& c : cases)
        EXPECT_FLOAT_EQ(Channel(ANIMCURVE_LINEAR, 16, c.points)->Evaluate(c.x), c.expected) << c.what;
    EXPECT_FLOAT_EQ(Channel(7, 16, {{0, 0}, {1, 10}})->Evaluate(0.5f), 5.0f) << "an unknown type is linear";
}

TEST_F(AnimCurveTest, SampleCountsOfSmoothAndBezierChannels)
{
    const std::vector<Pt> three = {{0, 0}, {0.4f, 7}, {1, -2}};
    for (int32_t k : {1, 2, 5, 16}) {
        CAnimCurveChannel* smooth = Channel(ANIMCURVE_SMOOTH, k, three);
        smooth->RebuildSamples();
        // Three points make two spans of k steps each, plus the last point: k = 5 gives 11
        // samples.
        ASSERT_EQ(smooth->m_samples.size(), size_t(2 * k + 1)) << "smooth, k " << k;
        // Compared exactly, because the closing sample is the last point itself and not a computed
        // one.
        EXPECT_EQ(smooth->m_samples.back().x, 1.0f);
        EXPECT_EQ(smooth->m_samples.back().y, -2.0f);
        for (size_t i = 1; i < smooth->m_samples.size(); ++i)
            EXPECT_GE(smooth->m_samples[i].x, smooth->m_samples[i - 1].x) << "x never decreases";
        CAnimCurveChannel* bezier = Channel(ANIMCURVE_BEZIER, k, three);
        bezier->RebuildSamples();
        // A bezier span takes 2 * k steps, twice as many as a smooth one, so k = 5 gives 2 * 10 +
        // 1 = 21 samples.
        EXPECT_EQ(bezier->m_samples.size(), size_t(2 * 2 * k + 1)) << "bezier, k " << k;
    }
}

TEST_F(AnimCurveTest, BezierWithoutHandlesLiesOnTheLines)
{
    CAnimCurveChannel* c = Channel(ANIMCURVE_BEZIER, 1, {{0, 0}, {1, 1}});
    c->RebuildSamples();
    // One span with k = 1 has two steps, which puts the samples at 0, 0.5 and 1.
    ASSERT_EQ(c->m_samples.size(), 3u);
    EXPECT_FLOAT_EQ(c->m_samples[1].x, 0.5f);
    EXPECT_FLOAT_EQ(c->m_samples[1].y, 0.5f);
    EXPECT_FLOAT_EQ(c->Evaluate(0.25f), 0.25f);

    CAnimCurveChannel* four = Channel(ANIMCURVE_BEZIER, 4, {{0, 0}, {0.5f, 4}, {1, 0}});
    // Halfway up the rise from 0 to 4; the next check is halfway down the fall back to 0.
    EXPECT_FLOAT_EQ(four->Evaluate(0.25f), 2.0f);
    EXPECT_FLOAT_EQ(four->Evaluate(0.75f), 2.0f);
}

TEST_F(AnimCurveTest, SmoothThroughTwoPointsMeetsTheMiddle)
{
    CAnimCurveChannel* c = Channel(ANIMCURVE_SMOOTH, 2, {{0, 0}, {1, 1}});
    c->RebuildSamples();
    ASSERT_EQ(c->m_samples.size(), 3u);
    EXPECT_EQ(c->m_samples[0].x, 0.0f);
    EXPECT_EQ(c->m_samples[0].y, 0.0f);
    // The middle sample is calculated, hence the tolerance; both ends are compared exactly.
    EXPECT_NEAR(c->m_samples[1].x, 0.5f, 1e-4);
    EXPECT_NEAR(c->m_samples[1].y, 0.5f, 1e-4);
    EXPECT_EQ(c->m_samples[2].x, 1.0f);
    // Values spread beyond 1 are normalised and come back at their own scale.
    CAnimCurveChannel* wide = Channel(ANIMCURVE_SMOOTH, 8, {{0, -100}, {1, 300}});
    // The middle of -100 and 300 is 100. The tolerance of 0.5 is small beside the spread of 400.
    EXPECT_NEAR(wide->Evaluate(0.5f), 100.0f, 0.5);
}

TEST_F(AnimCurveTest, ChannelsTooShortToSearchGiveAValueAndNoOverrun)
{
    // Found in review: the search read the sample after the last one when a channel had fewer than two.
    EXPECT_EQ(Channel(ANIMCURVE_LINEAR, 16, {})->Evaluate(0.5f), 0.0f);
    // A single sample gives its value at any x, so 0.9 returns the 4 stored at 0.3.
    EXPECT_EQ(Channel(ANIMCURVE_LINEAR, 16, {{0.3f, 4}})->Evaluate(0.9f), 4.0f);
    CAnimCurveChannel* smooth = Channel(ANIMCURVE_SMOOTH, 16, {{0.3f, 4}});
    // One point has no span to sample, so a smooth channel gives 0 here where the linear channel
    // above gave the value of its point.
    EXPECT_EQ(smooth->Evaluate(0.5f), 0.0f);
    EXPECT_TRUE(smooth->m_samples.empty()) << "one point: no samples";
    CAnimCurveChannel* none = Channel(ANIMCURVE_SMOOTH, 0, {{0, 1}, {1, 3}});
    EXPECT_EQ(none->Evaluate(0.5f), 3.0f) << "no iterations: only the last point is a sample";
    CAnimCurveChannel* bezier = Channel(ANIMCURVE_BEZIER, -2, {{0, 1}, {1, 3}});
    // A negative count acts like zero: only the last point is sampled, so every x gives 3.
    EXPECT_EQ(bezier->Evaluate(0.1f), 3.0f);
}

TEST_F(AnimCurveTest, IterationCountsBeyondTheSampleBoundBuildNoSamples)
{
    // Found in review: twice a bezier count past 2^30 wrapped the 32-bit step count, and a count that large asks for
    // gigabytes of samples; such a channel builds none and evaluates as one without samples.
    const struct
    {
        // The last case below has a smaller count, 2097152, but three spans, which together would
        // need 6291457 samples. The limit therefore has to consider the spans as well as the
        // count.
        int32_t type, iterations;
        std::vector<Pt> points;
    } cases[] = {
        {ANIMCURVE_BEZIER, 0x40000000, {{0, 1}, {1, 3}}},
        {ANIMCURVE_BEZIER, 0x7FFFFFFF, {{0, 1}, {1, 3}}},
        {ANIMCURVE_SMOOTH, 0x7FFFFFFF, {{0, 1}, {1, 3}}},
        {ANIMCURVE_SMOOTH, 0x00200000, {{0, 1}, {0.5f, 2}, {0.7f, 2}, {1, 3}}},
    };
    for (const auto& c : cases) {
        CAnimCurveChannel* channel = Channel(c.type, c.iterations, c.points);
        EXPECT_EQ(channel->Evaluate(0.5f), 0.0f) << c.type << " " << c.iterations;
        // The empty list shows that the 0 above comes from having no samples.
        EXPECT_TRUE(channel->m_samples.empty()) << c.type << " " << c.iterations;
    }
    // Counts up to the bound are sampled in full.
    CAnimCurveChannel* wide = Channel(ANIMCURVE_BEZIER, 1 << 16, {{0, 0}, {1, 1}});
    EXPECT_FLOAT_EQ(wide->Evaluate(0.5f), 0.5f);
    // One span of 2 * 65536 steps plus the last point makes 131073 samples.
    EXPECT_EQ(wide->m_samples.size(), size_t(2 * (1 << 16) + 1));
}

TEST_F(AnimCurveTest, SamplesAreRebuiltOnlyAfterAPointChanged)
{
    CAnimCurveChannel* c = Channel(ANIMCURVE_LINEAR, 16, {{0, 0}, {1, 10}});
    EXPECT_FLOAT_EQ(c->Evaluate(0.5f), 5.0f);
    // Kept to show later that the rebuild refills the same memory; the number of samples does not
    // change, so no growth is needed.
    const CAnimCurveChannel::Sample* storage = c->m_samples.data();
    EXPECT_FALSE(c->NeedsRebuild());
    CCurvePoint* end = c->m_points[1];
    // A direct write to the field does not move the stamp, so the channel goes on using its old
    // samples until Touch is called.
    end->m_value = 20.0f;
    EXPECT_FLOAT_EQ(c->Evaluate(0.5f), 5.0f) << "a change without a touch is not seen";
    end->Touch(); // right after the rebuild: found in review, the change was missed
    EXPECT_FLOAT_EQ(c->Evaluate(0.5f), 10.0f);
    EXPECT_EQ(c->m_samples.data(), storage) << "the sample storage is kept";
    EXPECT_FALSE(c->NeedsRebuild());
}

TEST_F(AnimCurveTest, TheCurveFollowsItsChannels)
{
    auto* curve = new CAnimCurve();
    CAnimCurveChannel* c = Channel(ANIMCURVE_LINEAR, 16, {{0, 0}, {1, 1}});
    curve->AddChannel(c);
    // Taken after the channel was added, so the change seen below can only come from the touched
    // point, by way of its channel.
    const int32_t s = curve->m_stamp;
    c->m_points[0]->Touch();
    EXPECT_TRUE(curve->ChangedSince(s));
    EXPECT_GE(curve->m_stamp, c->m_points[0]->m_stamp);
}

TEST_F(AnimCurveTest, TableReusesSlotsAndFindsExactNames)
{
    CAnimCurve* a = AnimCurve_Add();
    CAnimCurve* b = AnimCurve_Add();
    CAnimCurve* c = AnimCurve_Add();
    EXPECT_EQ(a->m_index, 0);
    EXPECT_EQ(c->m_index, 2);
    b->SetName("curve_b");
    EXPECT_EQ(AnimCurve_Find("curve_b"), 1);
    EXPECT_EQ(AnimCurve_Find("Curve_B"), -1);
    // The curve in slot 0 was never given a name, and its name reads as null.
    EXPECT_EQ(AnimCurve_GetName(0), nullptr);
    ASSERT_TRUE(AnimCurveTable_Remove(1));
    EXPECT_FALSE(AnimCurve_Exists(1));
    EXPECT_EQ(AnimCurve_Find("curve_b"), -1);
    // The new curve takes the freed slot 1 and not a new slot 3, so the indices of the other
    // curves stay the same and the count returns to 3.
    EXPECT_EQ(AnimCurve_Add()->m_index, 1);
    EXPECT_EQ(AnimCurveTable_Count(), 3);
    EXPECT_EQ(AnimCurveTable_Get(-1), nullptr);
    EXPECT_EQ(AnimCurveTable_Get(4), nullptr);
}

} // namespace
