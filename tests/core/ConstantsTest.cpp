#include "core/Constants.h"
#include <gtest/gtest.h>

TEST (MelRange, puts20And800And20000HzAtZeroHalfAndOne)
{
    EXPECT_NEAR (convertSpectrumNormalized_Mel (20, 20000, 20.0f), 0.0f, 1e-6f);
    EXPECT_NEAR (convertSpectrumNormalized_Mel (20, 20000, 800.0f), 0.5f, 1e-5f);
    EXPECT_NEAR (convertSpectrumNormalized_Mel (20, 20000, 20000.0f), 1.0f, 1e-6f);
}
