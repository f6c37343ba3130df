/*
 * Checks the residual table behind a band-limited step and the list of steps waiting to be mixed.
 * Each test sets a factor where needed, queues steps with addStep and lets mixInto add their
 * residuals to a buffer. Steps that outlast the buffer stay pending, so the order of mixes
 * matters.
 */
#include "effects/time_colour/MinBlep.h"
#include <gtest/gtest.h>
#include <vector>

namespace min_blep_test
{

TEST (MinBlep, BaseTableStartsAtOneAndSettlesNearZero)
{
    const auto& base = MinBlep::getBaseTable();
    ASSERT_EQ (base.size(), 161u);
    EXPECT_NEAR (base.front(), 1.0f, 1.0e-6f);
    EXPECT_NEAR (base.back(), 0.0f, 0.05f);
}

TEST (MinBlep, StepAtHalfFactorEasesAndIsRemoved)
{
    MinBlep blep;
    blep.setFactor (0.5f);
    ASSERT_EQ (blep.getCopy().getNumSamples(), 80);
    // An offset of -512 starts the residual at sample 512. It is 80 samples long at this factor,
    // so everything from 592 on stays untouched.
    blep.addStep ({ -512.0f, 0.0f, 2.0f, 0.0f });

    std::vector<float> values (1024, 0.0f);
    blep.mixInto (values.data(), 1024);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (values[(size_t) i], 0.0f) << i;
    EXPECT_NEAR (values[512], 2.0f, 0.1f);
    for (int i = 592; i < 1024; ++i)
        ASSERT_EQ (values[(size_t) i], 0.0f) << i;
    EXPECT_TRUE (blep.isEmpty());
}

TEST (MinBlep, StepRunningPastTheEndContinuesInTheNextMix)
{
    MinBlep blep;
    blep.setFactor (0.5f);
    blep.addStep ({ -1000.0f, 0.0f, 1.0f, 0.0f });
    std::vector<float> values (1024, 0.0f);
    blep.mixInto (values.data(), 1024);
    ASSERT_EQ (blep.getNumPending(), 1);
    // Of the 80 samples 24 fitted into the first buffer, so the offset is now +24 and 56 remain
    // for the next.
    EXPECT_FLOAT_EQ (blep.getPending (0).offset, 24.0f);
    EXPECT_NEAR (values[1000], 1.0f, 0.1f);

    std::vector<float> again (1024, 0.0f);
    blep.mixInto (again.data(), 1024);
    EXPECT_NE (again[0], 0.0f);
    EXPECT_NE (again[55], 0.0f);
    for (int i = 56; i < 1024; ++i)
        ASSERT_EQ (again[(size_t) i], 0.0f) << i;
    EXPECT_TRUE (blep.isEmpty());
}

TEST (MinBlep, TwelfthPendingStepIsDropped)
{
    MinBlep blep;
    for (int i = 0; i < 12; ++i)
        blep.addStep ({ -100.0f - (float) i, 0.0f, 1.0f, 0.0f });
    // Eleven steps fit. The twelfth, at -111, is discarded and the queued ones keep their places.
    EXPECT_EQ (blep.getNumPending(), 11);
    EXPECT_FLOAT_EQ (blep.getPending (10).offset, -110.0f);
    EXPECT_FLOAT_EQ (blep.getPending (0).rate, 0.5f * MinBlep::oversampling);
}

TEST (MinBlep, FactorIsClampedAndSetsTheResidualLength)
{
    struct Case { float in, clamped; int length; };
    // The lengths follow 40.25 / factor, rounded down: 80.5 gives 80. Factors outside 0.001 to 1
    // are clamped first.
    for (const auto c : { Case { 0.0001f, 0.001f, 40250 }, Case { 0.5f, 0.5f, 80 }, Case { 1.0f, 1.0f, 40 }, Case { 3.0f, 1.0f, 40 } })
    {
        MinBlep blep;
        blep.setFactor (c.in);
        EXPECT_FLOAT_EQ (blep.getFactor(), c.clamped);
        EXPECT_EQ (blep.getCopy().getNumSamples(), c.length) << c.in;
        EXPECT_NEAR (blep.getCopy().getSample (0, 0), 1.0f, 0.15f) << c.in;
    }
}

} // namespace min_blep_test
