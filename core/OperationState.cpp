#include "OperationState.h"

#include <algorithm>

namespace tarvolin {

TOperationState::TOperationState(TWindowOperations& window) : window_(window) {}

bool TOperationState::AnyOperationActive() const {
    return std::find(flags_.begin(), flags_.end(), true) != flags_.end();
}

void TOperationState::ActivateOperation(TOperationKind kind) {
    if (flags_[kind])
        return;
    flags_[kind] = true;
    window_.PaintStripe(kind, kStripeActive);
}

void TOperationState::Tick() {
    window_.SetStatusText(spLineCount, std::to_string(window_.EditorLineCount()) + " lines");
    window_.SetStatusText(spSelection,
                          std::to_string(window_.EditorSelectionLength()) + " chars selected");

    bool anyFilter = false;
    for (int box = 1; box <= kFilterBoxCount; ++box)
        anyFilter = anyFilter || window_.IsFilterChecked(box);
    flags_[okLineFilters] = anyFilter;
    window_.PaintStripe(okLineFilters, anyFilter ? kStripeActive : kStripeFilterIdle);

    window_.SetProcessEnabled(AnyOperationActive());
}

void TOperationState::ProcessLines() {
    // A press that arrives after a run's Reset but before the next tick (a
    // double click) would run nothing and yet overwrite the snapshot with the
    // processed lines, taking away the user's way back: ignore it.
    if (!AnyOperationActive())
        return;

    TLineList lines = window_.ReadEditorLines();
    TProcessOptions options = window_.ReadOptions();
    options.active = flags_;
    // A run that fails leaves the way back as it was: the lines it started
    // from become the snapshot only once it has completed.
    TProcessResult result = RunPipeline(lines, options);
    snapshot_ = std::move(lines);

    if (!result.lines.empty())
        window_.ReplaceEditorLines(result.lines);
    window_.SetStatusText(spResult, result.statusText);
    ResetOperations();
}

void TOperationState::ResetOperations() {
    for (int box = 1; box <= kFilterBoxCount; ++box)
        window_.UncheckFilter(box);
    flags_.fill(false);
    for (int k = 0; k < kOperationCount; ++k)
        window_.PaintStripe(static_cast<TOperationKind>(k), kStripeAfterReset);
}

void TOperationState::RevertLines() {
    if (!snapshot_.empty())
        window_.ReplaceEditorLines(snapshot_);
}

} // namespace tarvolin
