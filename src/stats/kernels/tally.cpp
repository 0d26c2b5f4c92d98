/*
 * Empties a tail tally; old coarse bins and farValues remain, disregarded while coarseChunks and
 * far are zero.
 */
#include "stats/kernels/tally.h"

#include <cstring>

namespace y16index {

void ClearTally(TailTally* tally) {
    tally->beyond = tally->sum = tally->sumSq = tally->far = tally->atEnd = 0;
    std::memset(tally->fine, 0, sizeof tally->fine);
    tally->fineChunks = ~uint64_t{0};
    tally->coarseChunks = 0;
}

}  // namespace y16index
