#include "OperationState.h"

#include "RunReport.h"
#include "SortFilterStage.h"

#include <algorithm>
#include <chrono>

namespace tarvolin {

TOperationState::TOperationState(TWindowOperations& window, std::pmr::memory_resource* runMemory)
    : window_(window), runMemory_(runMemory) {}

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

void TOperationState::ProcessLines(RunProgress* progress) {
    // A press that arrives after a run's Reset but before the next tick (a
    // double click) would run nothing and yet overwrite the snapshot with the
    // processed lines, taking away the user's way back: ignore it.
    if (!AnyOperationActive())
        return;

    TProcessOptions options = window_.ReadOptions();
    options.active = flags_;
    RunOverEditor(options, progress, kStatusCompleted);
    ResetOperations();
}

void TOperationState::ApplySortFilter(const TSortFilterOptions& stage, RunProgress* progress) {
    if (!stage.AnyActive())
        return;
    // No operation is on: the text goes through the stage alone, its lines
    // read as the editor's.
    TProcessOptions options;
    options.textMode = window_.ReadOptions().textMode;
    options.sortFilter = stage;
    options.sortFilter.textMode = options.textMode;
    // A pattern that does not compile fails before the editor is touched.
    const StagePatterns patterns(options.sortFilter);
    RunOverEditor(options, progress, kStatusSortFilterCompleted);
}

void TOperationState::RunOverEditor(const TProcessOptions& options, RunProgress* progress,
                                    const char* completedStatus) {
    std::string text = window_.ReadEditorText();
    // A bad count fails as the engine would, at the first line, and before
    // the editor is touched.
    if (options.active[okDeleteChars] && !text.empty())
        ReadInteger(options.deleteCountText);
    const auto started = std::chrono::steady_clock::now();
    // The editor's memory goes before the result is built: the text read is
    // all the run needs, and it puts the editor back if the run fails or no
    // line remains.
    window_.ClearEditor();
    TProcessResult result;
    {
        std::string processed;
        try {
            window_.RunApart([&] {
                result = RunPipelineOnText(text, options, processed, progress, runMemory_);
            });
            if (processed.empty())
                window_.SetEditorText(text, TEditorText::PutBack);
            else
                window_.SetEditorText(processed, TEditorText::Result);
        } catch (...) {
            window_.SetEditorText(text, TEditorText::PutBack);
            throw;
        }
    }
    // A run that fails leaves the way back as it was: the lines it started
    // from become the snapshot only once it has completed.
    snapshot_ = CrLfLines(std::move(text));

    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
    window_.SetStatusText(spResult, result.statusText == kStatusCompleted ? completedStatus
                                                                          : result.statusText);
    window_.SetStatusTip(spResult,
                         RunReport(options, result.counts, seconds.count(), TReportStyle::Window));
}

void TOperationState::ResetOperations() {
    for (int box = 1; box <= kFilterBoxCount; ++box)
        window_.UncheckFilter(box);
    flags_.fill(false);
    for (int k = 0; k < kOperationCount; ++k)
        window_.PaintStripe(static_cast<TOperationKind>(k), kStripeAfterReset);
}

void TOperationState::RevertLines() {
    if (snapshot_.empty())
        return;
    // As after a run, the text replaced goes first, so that the editor never
    // holds two large texts; a compact copy puts it back after a cancel.
    std::string current = window_.ReadEditorText();
    window_.ClearEditor();
    try {
        window_.SetEditorText(snapshot_, TEditorText::Earlier);
    } catch (...) {
        window_.SetEditorText(current, TEditorText::PutBack);
        throw;
    }
}

} // namespace tarvolin
