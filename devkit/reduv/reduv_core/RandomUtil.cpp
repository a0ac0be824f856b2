/*
 * Draws r from [0, 1), so probability 0 never succeeds and 1 always does.
 */
#include "RandomUtil.h"

#include <QRandomGenerator>

bool RandomUtil::randomChance(double probability)
{
    double p = probability > 1.0 ? 1.0 : probability;
    // Negated because NaN fails every ordered comparison and so lands here.
    if (!(p > 0.0)) {
        p = 0.0;
    }
    const double r = double(QRandomGenerator::global()->generate64() >> 11) * 0x1.0p-53;
    return p > r;
}
