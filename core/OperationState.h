// Which operations are switched on, what the status bar shows, when Process
// may be pressed, and the lines that Revert brings back. Knows the window only
// through TWindowOperations, so it runs without one.
#pragma once

#include "LineText.h"
#include "Pipeline.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory_resource>
#include <string>
#include <string_view>

namespace tarvolin {

struct TColor {
    std::uint8_t r, g, b;
    bool operator==(const TColor&) const = default;
};

inline constexpr TColor kStripeActive{122, 226, 29};
inline constexpr TColor kStripeAfterReset{127, 127, 127};
inline constexpr TColor kStripeFilterIdle{131, 131, 131};
inline constexpr TColor kStripeInitial{128, 128, 128};

inline constexpr int kFilterBoxCount = 4;
inline constexpr const char* kStatusSortFilterCompleted = "Sort and filter completed";
enum TStatusPanel { spLineCount = 0, spSelection = 1, spResult = 2 };

// Which limits apply as the editor takes a text.
enum class TEditorText {
    Result,  // a run's result: the editor's capacity, and a cancel
    Earlier, // a text the editor held before (Revert): a cancel only
    PutBack, // a run undone: neither
};

// The window's side, called on the window's thread.
class TWindowOperations {
public:
    virtual ~TWindowOperations() = default;

    // The editor's text, bytes as they are.
    virtual std::string ReadEditorText() = 0;
    // Empties the editor and gives its memory back.
    virtual void ClearEditor() = 0;
    // The editor's text becomes these bytes, its undo history emptied; throws
    // when the editor cannot take them (its capacity), keeping what it had,
    // and RunCancelled when the run it belongs to is cancelled.
    virtual void SetEditorText(std::string_view text, TEditorText kind) = 0;
    // Runs work, which touches values only, away from the window's thread
    // where there is one, and returns once it is done, passing its failure
    // on; the window stays alive meanwhile.
    virtual void RunApart(const std::function<void()>& work) = 0;
    virtual std::size_t EditorLineCount() = 0;
    // A line break counts as its two characters CR and LF.
    virtual std::size_t EditorSelectionLength() = 0;
    virtual bool IsFilterChecked(int box) = 0; // box 1 to 4: fltchckbx1 ... fltchckbx4
    virtual void UncheckFilter(int box) = 0;
    // Every field but `active`.
    virtual TProcessOptions ReadOptions() = 0;
    virtual void PaintStripe(TOperationKind kind, TColor colour) = 0;
    virtual void SetStatusText(int panel, const std::string& text) = 0;
    // The text shown while the pointer rests on a panel.
    virtual void SetStatusTip(int panel, const std::string& text) = 0;
    virtual void SetProcessEnabled(bool enabled) = 0;
};

class TOperationState {
public:
    // A run's duplicate filter takes its memory from runMemory.
    explicit TOperationState(TWindowOperations& window, std::pmr::memory_resource* runMemory =
                                                            std::pmr::get_default_resource());

    void ActivateOperation(TOperationKind kind);
    void Tick();
    // Throws InvalidIntegerError, leaving flags, editor and snapshot as they
    // were; the same for RunCancelled when progress is cancelled.
    void ProcessLines(RunProgress* progress = nullptr);
    void ResetOperations();
    // A cancel leaves the editor's text as it was.
    void RevertLines();
    // The sort and filter stage alone over the editor's text, with the rules
    // of Process for the editor, the status and the way back, but no Reset:
    // the operations' flags and stripes stay. Nothing happens when no step of
    // the stage is on. The lines are read in the editor's text mode
    // (ReadOptions), whatever the options say. Throws PatternError, CollationError and
    // MatchLimitError, and RunCancelled, leaving everything as it was.
    void ApplySortFilter(const TSortFilterOptions& options, RunProgress* progress = nullptr);

    const std::array<bool, kOperationCount>& OperationFlags() const { return flags_; }
    // The lines Revert brings back.
    TLineList RevertSnapshot() const { return SplitLines(snapshot_); }
    bool AnyOperationActive() const;

private:
    // Runs options over the editor's text and shows the outcome; the way
    // back is the text it started from once the run has completed.
    void RunOverEditor(const TProcessOptions& options, RunProgress* progress,
                       const char* completedStatus);

    TWindowOperations& window_;
    std::pmr::memory_resource* runMemory_;
    std::array<bool, kOperationCount> flags_{};
    std::string snapshot_; // the lines, each followed by CR LF
};

} // namespace tarvolin
