#pragma once

class RandomUtil {
public:
    RandomUtil() = delete;

    // True with the given probability, clamped to [0, 1]; NaN counts as 0.
    static bool randomChance(double probability);
};
