// A run cancelled at a chosen point, as if the user pressed Esc right then.
#pragma once

#include "RunProgress.h"

namespace tarvolin {

inline void CancelAt(RunProgress& progress, double fraction) {
    progress.SetListener([fraction](RunProgress& run) {
        if (run.Fraction() >= fraction)
            run.Cancel();
    });
}

} // namespace tarvolin
