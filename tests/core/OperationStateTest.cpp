/*
 * Tests the state behind the window: which operations are on, when the process button is enabled,
 * what a run does to the editor and how the last run is reverted. A FakeWindow holds the editor
 * lines and records what the TOperationState does to it. Operations are activated, a Tick brings
 * the button and the counts up to date, and ProcessLines or ApplySortFilter replaces the text and
 * keeps a snapshot for RevertLines. Failed and cancelled runs must leave text, flags, status and
 * snapshot alone. The last tests check the report text built from options and counts.
 */
#include "OperationState.h"
#include "CancelAt.h"
#include "RunReport.h"
#include "SortFilter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <stdexcept>

namespace tarvolin {
namespace {

// Records what the state does to the window.
class FakeWindow : public TWindowOperations {
public:
    // Six lines, one of them empty and three alike; the tests that keep this text rely on those
    // numbers.
    TLineList editor{"abc - xyz",
                     "abc - xyz",
                     "abc - xyz",
                     "",
                     "right click to load a file",
                     "(or drag & drop from desktop)"};
    std::size_t selection = 0;
    // One entry per filter box; at() below throws for an index outside 0 to 4.
    std::array<bool, 5> filters{};
    TProcessOptions options;
    // Maps, so that a test can tell an entry never written from one written, by count() or by
    // clearing first.
    std::map<int, TColor> stripes;
    std::map<int, std::string> status;
    std::map<int, std::string> tips;
    bool processEnabled = false;
    int replaceCount = 0; // texts set, not put back
    // Largest result in bytes the editor takes; SIZE_MAX means no limit.
    std::size_t capacity = SIZE_MAX;
    // The run under way: setting a text is its last stage, taken in halves.
    RunProgress* progress = nullptr;

    // The editor's text is its lines, each followed by CR LF.
    std::string ReadEditorText() override { return JoinLines(editor); }
    void ClearEditor() override { editor.clear(); }
    // Throws before it touches the editor, for a result that is too long as well as for a cancel,
    // so the old lines survive either failure. Putting text back skips both checks: it cannot be
    // refused or cancelled, and it is not counted in replaceCount.
    void SetEditorText(std::string_view text, TEditorText kind) override {
        if (kind == TEditorText::Result && text.size() > capacity)
            throw std::runtime_error("Text exceeds memo capacity");
        if (progress && kind != TEditorText::PutBack) {
            progress->StartStage(2);
            // Two steps of 1 in this stage give a cancel a place halfway and one at the end.
            progress->Advance(1);
            progress->Advance(1);
        }
        // The CR LF after the last line adds no empty line, so what ReadEditorText gives comes
        // back as the same lines.
        editor = SplitLines(text);
        replaceCount += kind != TEditorText::PutBack;
    }
    // Work apart from the window's thread, as the window runs it.
    void RunApart(const std::function<void()>& work) override {
        // get() waits for the other thread and rethrows what the work threw; without that,
        // failures inside the work would not reach the caller.
        std::async(std::launch::async, work).get();
    }
    std::size_t EditorLineCount() override { return editor.size(); }
    std::size_t EditorSelectionLength() override { return selection; }
    bool IsFilterChecked(int box) override { return filters.at(box); }
    void UncheckFilter(int box) override { filters.at(box) = false; }
    TProcessOptions ReadOptions() override { return options; }
    void PaintStripe(TOperationKind kind, TColor colour) override { stripes[kind] = colour; }
    void SetStatusText(int panel, const std::string& text) override { status[panel] = text; }
    void SetStatusTip(int panel, const std::string& text) override { tips[panel] = text; }
    void SetProcessEnabled(bool enabled) override { processEnabled = enabled; }
};

class OperationStateTest : public testing::Test {
protected:
    FakeWindow window;
    // Works on window, so window has to be declared first: members are built in order and
    // destroyed in reverse.
    TOperationState state{window};

    bool AnyFlag() const { return state.AnyOperationActive(); }
};

TEST_F(OperationStateTest, StartsIdleAndTheFirstTickFillsTheCounts) {
    EXPECT_FALSE(AnyFlag());
    EXPECT_TRUE(state.RevertSnapshot().empty());
    window.selection = 11;
    state.Tick();
    EXPECT_EQ(window.status[spLineCount], "6 lines");
    EXPECT_EQ(window.status[spSelection], "11 chars selected");
    // count() does not insert, whereas window.status[spResult] would create an empty entry.
    EXPECT_EQ(window.status.count(spResult), 0u);
    EXPECT_FALSE(window.processEnabled);
    EXPECT_EQ(window.stripes[okLineFilters], kStripeFilterIdle);

    window.editor = {"x"};
    state.Tick();
    EXPECT_EQ(window.status[spLineCount], "1 lines");
}

TEST_F(OperationStateTest, ActivationArmsAndTheTickEnablesProcess) {
    state.ActivateOperation(okReplace);
    EXPECT_TRUE(state.OperationFlags()[okReplace]);
    EXPECT_EQ(window.stripes[okReplace], kStripeActive);
    EXPECT_FALSE(window.processEnabled); // Arming: enabled only at the tick
    state.Tick();
    EXPECT_TRUE(window.processEnabled); // Armed

    // Cleared so that any repaint by the next call would show up as an entry.
    window.stripes.clear();
    state.ActivateOperation(okReplace); // a second activation changes nothing
    EXPECT_TRUE(window.stripes.empty());
}

TEST_F(OperationStateTest, FilterFlagFollowsTheBoxesAtTicks) {
    window.filters[3] = true;
    // Checking a box changes nothing by itself; the state reads the boxes at the tick, unlike the
    // other operations, whose flag ActivateOperation sets at once.
    EXPECT_FALSE(state.OperationFlags()[okLineFilters]);
    state.Tick();
    EXPECT_TRUE(state.OperationFlags()[okLineFilters]);
    EXPECT_EQ(window.stripes[okLineFilters], kStripeActive);
    EXPECT_TRUE(window.processEnabled);

    window.filters[3] = false;
    state.Tick();
    EXPECT_FALSE(state.OperationFlags()[okLineFilters]);
    EXPECT_EQ(window.stripes[okLineFilters], kStripeFilterIdle);
    EXPECT_FALSE(window.processEnabled);
}

TEST_F(OperationStateTest, CompletedRunReplacesTheEditorAndResets) {
    window.options.affixText = ">";
    window.filters[1] = true; // remove empty lines
    // The prefix step runs before the filters: the empty line has become ">" by then, so none is
    // removed and all six lines stay.
    window.options.removeEmpty = true;
    state.ActivateOperation(okAffix);
    state.ActivateOperation(okConvertCase);
    state.Tick();
    const TLineList before = window.editor;

    state.ProcessLines();

    EXPECT_EQ(window.editor,
              (TLineList{">abc - xyz", ">abc - xyz", ">abc - xyz", ">",
                         ">right click to load a file", ">(or drag & drop from desktop)"}));
    EXPECT_EQ(window.status[spResult], "Process completed");
    // '>' is no letter: the case step changes nothing here.
    const std::string tip = window.tips[spResult];
    const std::string figures =
        "Lines before: 6\nPrefix: 6 changed\nRemove empty lines: 0 removed\n"
        "Convert case: 0 changed\nLines after: 6\nTime: ";
    // The elapsed time differs from run to run, so the figures are compared as a prefix and the
    // end just by its unit.
    EXPECT_EQ(tip.substr(0, figures.size()), figures);
    EXPECT_TRUE(tip.ends_with(" s")) << tip;
    EXPECT_EQ(state.RevertSnapshot(), before);
    EXPECT_FALSE(AnyFlag());
    EXPECT_FALSE(window.filters[1]);
    // The reset paints the filter stripe like the others; the next tick gives it back its idle
    // colour.
    for (int k = 0; k < kOperationCount; ++k)
        EXPECT_EQ(window.stripes[k], kStripeAfterReset) << k;
    EXPECT_TRUE(window.processEnabled); // Draining until the tick
    state.Tick();
    EXPECT_FALSE(window.processEnabled);
    EXPECT_EQ(window.stripes[okLineFilters], kStripeFilterIdle);
}

TEST_F(OperationStateTest, FiltersRunOnlyWhenTheLastTickSawABox) {
    window.options.removeEmpty = true;
    state.ActivateOperation(okAffix); // affix text empty: changes nothing
    window.filters[1] = true;         // checked, but no tick since
    // The filter flag is still false here, so removeEmpty in the options has no effect on this
    // run.
    state.ProcessLines();
    EXPECT_EQ(window.editor.size(), 6u); // the empty line is still there
}

TEST_F(OperationStateTest, RunThatRemovesEveryLineKeepsTheEditorAndStillResets) {
    // Both lines contain "a", so nothing is left, and an empty result is not written to the
    // editor: replaceCount stays 0.
    window.options.dropText = "a";
    window.editor = {"a", "ba"};
    state.ActivateOperation(okDropIfContains);
    state.ProcessLines();
    EXPECT_EQ(window.editor, (TLineList{"a", "ba"}));
    EXPECT_EQ(window.replaceCount, 0);
    EXPECT_EQ(window.status[spResult], "No lines affected");
    EXPECT_FALSE(AnyFlag());

    state.RevertLines();
    EXPECT_EQ(window.editor, (TLineList{"a", "ba"}));
}

TEST_F(OperationStateTest, FailedRunKeepsEditorFlagsStatusAndSnapshot) {
    // A completed run first, so that there is a way back to keep.
    window.editor = {"a", "b"};
    window.options.affixText = ">";
    state.ActivateOperation(okAffix);
    state.ProcessLines();
    ASSERT_EQ(window.editor, (TLineList{">a", ">b"}));

    window.options.deleteCountText = "one";
    window.status[spResult] = "Process completed";
    const std::string tip = window.tips[spResult];
    // An empty tip here would make the later comparison prove nothing.
    ASSERT_NE(tip, "");
    state.ActivateOperation(okDeleteChars);
    state.Tick();
    const TLineList before = window.editor;
    // Caught by hand to check the message too, which EXPECT_THROW cannot do; FAIL() ends the test
    // if nothing is thrown.
    try {
        state.ProcessLines();
        FAIL();
    } catch (const InvalidIntegerError& e) {
        EXPECT_STREQ(e.what(), "'one' is not a valid integer value");
    }
    EXPECT_EQ(window.editor, before);
    EXPECT_EQ(window.status[spResult], "Process completed");
    EXPECT_EQ(window.tips[spResult], tip);
    EXPECT_TRUE(state.OperationFlags()[okDeleteChars]);
    EXPECT_EQ(window.stripes[okDeleteChars], kStripeActive);
    EXPECT_TRUE(window.processEnabled); // stays Armed
    // Still the lines from before the first run. Had the failed run stored its own input, this
    // would be ">a", ">b" and the way back would be lost.
    EXPECT_EQ(state.RevertSnapshot(), (TLineList{"a", "b"}));
    state.RevertLines();
    EXPECT_EQ(window.editor, (TLineList{"a", "b"}));
}

TEST_F(OperationStateTest, ResultTheEditorCannotTakeFailsTheRun) {
    window.editor = {"a", "b"};
    window.options.affixText = ">";
    state.ActivateOperation(okAffix);
    state.ProcessLines();
    ASSERT_EQ(window.editor, (TLineList{">a", ">b"}));

    window.capacity = 10; // ">>>a\r\n>>>b\r\n" is 12 bytes
    window.options.affixText = ">>";
    state.ActivateOperation(okAffix);
    // The engine succeeds here; it is the window that refuses the text, after which flag and
    // snapshot must be as for an engine failure.
    EXPECT_THROW(state.ProcessLines(), std::runtime_error);
    EXPECT_EQ(window.editor, (TLineList{">a", ">b"}));
    EXPECT_TRUE(state.OperationFlags()[okAffix]);
    EXPECT_EQ(state.RevertSnapshot(), (TLineList{"a", "b"}));
}

// A cancel at any point of a run, in the engine or while the editor takes the
// result, leaves the editor, the flags, the status and the way back as they were.
class CancelledRunTest : public OperationStateTest, public testing::WithParamInterface<double> {};

TEST_P(CancelledRunTest, LeavesEverythingAsItWas) {
    // A completed run first, so that there is a way back to keep.
    window.editor = {"a", "b"};
    window.options.affixText = ">";
    state.ActivateOperation(okAffix);
    state.ProcessLines();
    // Pieces of a megabyte each report progress: several of them.
    window.editor.assign(40000, std::string(126, 'x'));
    // 40,000 lines of 126 bytes and a CR LF come to 5,120,000 bytes.
    const TLineList before = window.editor;
    window.status[spResult] = "marker";
    state.ActivateOperation(okAffix);
    state.ActivateOperation(okConvertCase);
    state.Tick();

    RunProgress progress(2); // the engine, then the editor taking the result
    CancelAt(progress, GetParam());
    // Set after the first run, so that run is not cancelled; from here on SetEditorText reports
    // its stage to the same progress that ProcessLines is given.
    window.progress = &progress;
    EXPECT_THROW(state.ProcessLines(&progress), RunCancelled);

    EXPECT_EQ(window.editor, before);
    EXPECT_EQ(window.status[spResult], "marker");
    EXPECT_TRUE(state.OperationFlags()[okAffix]);
    EXPECT_TRUE(state.OperationFlags()[okConvertCase]);
    EXPECT_EQ(window.stripes[okConvertCase], kStripeActive);
    EXPECT_EQ(state.RevertSnapshot(), (TLineList{"a", "b"}));
}

// Even a cancel at 1.0 has to throw and leave the old text.
INSTANTIATE_TEST_SUITE_P(AtPoints, CancelledRunTest, testing::Values(0.0, 0.2, 0.45, 0.75, 1.0));

TEST_F(OperationStateTest, CancelledRevertKeepsTheEditorsText) {
    window.editor = {"a", "b"};
    window.options.affixText = ">";
    state.ActivateOperation(okAffix);
    state.ProcessLines();
    // A line typed since the run, which a completed revert discards: a cancelled one must not lose
    // it.
    window.editor = {">a", ">b", "typed"};

    RunProgress progress;
    CancelAt(progress, 0.5);
    window.progress = &progress;
    // RevertLines is given no progress here, so the cancel comes from SetEditorText, which reports
    // progress for any kind but PutBack.
    EXPECT_THROW(state.RevertLines(), RunCancelled);
    EXPECT_EQ(window.editor, (TLineList{">a", ">b", "typed"}));

    // The cancelled attempt did not use up the snapshot, so a second one still works.
    window.progress = nullptr;
    state.RevertLines();
    EXPECT_EQ(window.editor, (TLineList{"a", "b"}));
}

TEST_F(OperationStateTest, RevertBringsBackTheLinesFromBeforeTheLastRunOnly) {
    window.editor = {"a"};
    window.options.affixText = "1";
    state.ActivateOperation(okAffix);
    state.ProcessLines();
    window.options.affixText = "2";
    state.ActivateOperation(okAffix);
    state.ProcessLines();
    // The second run's prefix goes before the first's: "a", "1a", "21a". The snapshot is what that
    // second run read, "1a".
    EXPECT_EQ(window.editor, TLineList{"21a"});

    state.RevertLines();
    EXPECT_EQ(window.editor, TLineList{"1a"});
    state.RevertLines(); // again: the same lines, snapshot and flags untouched
    EXPECT_EQ(window.editor, TLineList{"1a"});
    EXPECT_EQ(state.RevertSnapshot(), TLineList{"1a"});
    EXPECT_FALSE(AnyFlag());
}

TEST_F(OperationStateTest, RevertWithEmptySnapshotDoesNothing) {
    state.RevertLines();
    EXPECT_EQ(window.replaceCount, 0);

    // A run on an empty editor empties the snapshot.
    window.editor = {};
    // With no lines the run has nothing to keep, so the result is "No lines affected"; the empty
    // snapshot then stops the revert from wiping the text typed later.
    state.ActivateOperation(okAffix);
    state.ProcessLines();
    EXPECT_EQ(window.status[spResult], "No lines affected");
    window.editor = {"typed later"};
    state.RevertLines();
    EXPECT_EQ(window.editor, TLineList{"typed later"});
}

TEST_F(OperationStateTest, SecondPressWhileDrainingKeepsTheWayBack) {
    window.editor = {"a"};
    window.options.affixText = ">";
    state.ActivateOperation(okAffix);
    state.Tick();
    state.ProcessLines();
    window.status[spResult] = "marker";
    ASSERT_TRUE(window.processEnabled); // Draining: the button still takes a click

    // The reset after the first run has cleared the flags, so this press must do nothing. If it
    // took a snapshot, ">a" would replace "a" and the revert would have nothing to bring back.
    state.ProcessLines(); // the double click's second press

    EXPECT_EQ(window.editor, TLineList{">a"});
    EXPECT_EQ(window.status[spResult], "marker");
    EXPECT_EQ(state.RevertSnapshot(), TLineList{"a"});
    state.RevertLines();
    EXPECT_EQ(window.editor, TLineList{"a"});
}

TEST_F(OperationStateTest, ResetLeavesEditorSnapshotStatusAndButton) {
    state.ActivateOperation(okCutAtChar);
    state.Tick();
    // Boxes checked since the last tick, so the state has not seen them yet, but the reset has to
    // uncheck them all the same.
    window.filters = {false, true, true, true, true};
    window.status[spResult] = "kept";
    state.ResetOperations();
    EXPECT_FALSE(AnyFlag());
    EXPECT_EQ(window.filters, (std::array<bool, 5>{}));
    EXPECT_EQ(window.status[spResult], "kept");
    EXPECT_TRUE(window.processEnabled); // Draining
    // An activation during Draining counts: the next tick leaves the button on instead of
    // disabling it.
    state.ActivateOperation(okCutAtChar);
    state.Tick();
    EXPECT_TRUE(window.processEnabled); // back to Armed
    state.ResetOperations();
    state.Tick();
    EXPECT_FALSE(window.processEnabled); // Idle
}

// ------------------------------------------------ Apply of the sort and filter stage

TSortFilterOptions SortedUnique() {
    TSortFilterOptions stage;
    stage.unique = TUniqueKind::First;
    stage.sort = TSortKind::Text;
    return stage;
}

TEST_F(OperationStateTest, ApplyRunsTheStageAloneAndLeavesTheOperationsAsTheyWere) {
    window.editor = {"b", "a", "c", "a"};
    window.options.affixText = ">"; // on, but not run by Apply
    state.ActivateOperation(okAffix);
    window.filters[1] = true;
    state.Tick();
    // Emptied so that a repaint caused by Apply would be seen below.
    window.stripes.clear();
    const TLineList before = window.editor;

    state.ApplySortFilter(SortedUnique());

    EXPECT_EQ(window.editor, (TLineList{"a", "b", "c"}));
    EXPECT_EQ(window.status[spResult], "Sort and filter completed");
    const std::string tip = window.tips[spResult];
    // Duplicates go first, 4 lines to 3, and thus the sort counts 3. No prefix line appears
    // although okAffix is on.
    const std::string figures =
        "Lines before: 4\nDuplicates: 1 removed\nSort: 3 sorted\nLines after: 3\nTime: ";
    EXPECT_EQ(tip.substr(0, figures.size()), figures);
    EXPECT_TRUE(state.OperationFlags()[okAffix]);
    EXPECT_TRUE(state.OperationFlags()[okLineFilters]);
    EXPECT_TRUE(window.filters[1]);
    EXPECT_TRUE(window.stripes.empty()); // no Reset
    EXPECT_TRUE(window.processEnabled);
    EXPECT_EQ(state.RevertSnapshot(), before);

    state.RevertLines();
    EXPECT_EQ(window.editor, before);
}

TEST_F(OperationStateTest, ApplyAfterProcessIsRevertedToTheProcessedLines) {
    window.editor = {"b", "a"};
    window.options.affixText = ">";
    state.ActivateOperation(okAffix);
    state.ProcessLines();
    TSortFilterOptions stage;
    stage.reverse = true;
    state.ApplySortFilter(stage);
    EXPECT_EQ(window.editor, (TLineList{">a", ">b"}));

    // One step back undoes Apply alone: the snapshot now holds the output of ProcessLines, not the
    // lines from before it.
    state.RevertLines();
    EXPECT_EQ(window.editor, (TLineList{">b", ">a"}));
    state.RevertLines(); // again: the same lines
    EXPECT_EQ(window.editor, (TLineList{">b", ">a"}));
}

TEST_F(OperationStateTest, ApplyThatRemovesEveryLineKeepsTheEditor) {
    window.editor = {"a", "b"};
    TSortFilterOptions stage;
    // No line matches "z", so both are removed. The editor is not written, but the status, the
    // report and the snapshot are.
    stage.keepMatching = "z";
    state.ApplySortFilter(stage);
    EXPECT_EQ(window.editor, (TLineList{"a", "b"}));
    EXPECT_EQ(window.replaceCount, 0);
    EXPECT_EQ(window.status[spResult], "No lines affected");
    const std::string figures = "Lines before: 2\nKeep matching: 2 removed\nLines after: 0\n";
    EXPECT_EQ(window.tips[spResult].substr(0, figures.size()), figures);
    EXPECT_EQ(state.RevertSnapshot(), (TLineList{"a", "b"}));
}

TEST_F(OperationStateTest, ApplyWithNoStepOnDoesNothing) {
    window.editor = {"b", "a"};
    window.options.affixText = ">";
    state.ActivateOperation(okAffix);
    state.ProcessLines();
    window.status[spResult] = "marker";
    // Default options have no step on, so the call leaves even the status and the snapshot from
    // ProcessLines; the one replacement counted is that run's.
    state.ApplySortFilter(TSortFilterOptions{});
    EXPECT_EQ(window.editor, (TLineList{">b", ">a"}));
    EXPECT_EQ(window.replaceCount, 1);
    EXPECT_EQ(window.status[spResult], "marker");
    EXPECT_EQ(state.RevertSnapshot(), (TLineList{"b", "a"}));
}

// The lines are read as the editor holds them, whatever mode the options name.
TEST_F(OperationStateTest, ApplyReadsLinesInTheEditorsTextMode) {
    for (const TextMode mode : {TextMode::SingleByte, TextMode::Utf8}) {
        window.editor = {"\xc3\x89t\xc3\xa9", "\xc3\xa9t\xc3\xa9"}; // "Été", "été" in UTF-8
        window.options.textMode = mode;
        TSortFilterOptions stage;
        stage.unique = TUniqueKind::First;
        stage.ignoreCase = true;
        // The stage asks for the opposite mode to the window's, so the result shows which one is
        // used. In UTF-8 the two words differ in case alone and one stays; as single bytes they do
        // not match and both stay.
        stage.textMode = mode == TextMode::Utf8 ? TextMode::SingleByte : TextMode::Utf8;
        state.ApplySortFilter(stage);
        EXPECT_EQ(window.editor.size(), mode == TextMode::Utf8 ? 1u : 2u);
    }
}

// A failure, before the run or during it, leaves the editor, the status and
// the way back as they were.
struct ApplyFailure {
    const char* name;
    // Applied after a completed run, to either the window or the stage, to bring about the
    // failure.
    std::function<void(FakeWindow&, TSortFilterOptions&)> set;
};

class FailedApplyTest : public OperationStateTest,
                        public testing::WithParamInterface<ApplyFailure> {};

TEST_P(FailedApplyTest, LeavesEverythingAsItWas) {
    window.editor = {"b", "a"};
    window.options.affixText = ">";
    state.ActivateOperation(okAffix);
    state.ProcessLines();
    // Forty a's and a b, input for the pattern (a+)+$: the b prevents a match at the end, and the
    // nested repeats can divide the a's in a huge number of ways before the search gives up.
    window.editor.push_back(std::string(40, 'a') + "b");
    const TLineList before = window.editor;
    window.status[spResult] = "marker";
    window.tips[spResult] = "tip";
    TSortFilterOptions stage;
    stage.sort = TSortKind::Text;
    GetParam().set(window, stage);

    // The base class covers the failures of all four kinds, from a bad pattern to a window that
    // refuses the text.
    EXPECT_THROW(state.ApplySortFilter(stage), std::runtime_error);

    EXPECT_EQ(window.editor, before);
    EXPECT_EQ(window.status[spResult], "marker");
    EXPECT_EQ(window.tips[spResult], "tip");
    EXPECT_EQ(state.RevertSnapshot(), (TLineList{"b", "a"}));
}

// An unclosed group, an unknown collation, runaway backtracking, and a window limit of 10 bytes
// against a result of 51.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FailedApplyTest,
    testing::Values(
        ApplyFailure{"InvalidPattern",
                     [](FakeWindow&, TSortFilterOptions& stage) { stage.dropMatching = "(a"; }},
        ApplyFailure{"UnknownCollation",
                     [](FakeWindow&, TSortFilterOptions& stage) {
                         stage.sort = TSortKind::Locale;
                         stage.collation = "xx-unknown";
                     }},
        ApplyFailure{"MatchLimit",
                     [](FakeWindow&, TSortFilterOptions& stage) { stage.keepMatching = "(a+)+$"; }},
        ApplyFailure{"EditorCapacity",
                     [](FakeWindow& window, TSortFilterOptions&) { window.capacity = 10; }}),
    [](const testing::TestParamInfo<ApplyFailure>& info) { return info.param.name; });

// A cancel at any point, in the engine, in the sort or while the editor takes
// the result, leaves everything as it was.
class CancelledApplyTest : public OperationStateTest, public testing::WithParamInterface<double> {};

TEST_P(CancelledApplyTest, LeavesEverythingAsItWas) {
    window.editor = {"b", "a"};
    window.options.affixText = ">";
    state.ActivateOperation(okAffix);
    state.ProcessLines();
    // Pieces of a megabyte each report progress: several of them.
    window.editor.clear();
    // 7919 has no common factor with 40,000, so i * 7919 % 40000 takes each value from 0 to 39,999
    // once: the lines are out of order and no two are alike. The text is over 5 million bytes.
    for (int i = 0; i < 40000; ++i)
        window.editor.push_back(std::to_string(i * 7919 % 40000) + std::string(120, 'x'));
    const TLineList before = window.editor;
    window.status[spResult] = "marker";
    state.ActivateOperation(okConvertCase);

    RunProgress progress(2); // the engine and the sort, then the editor taking the result
    CancelAt(progress, GetParam());
    window.progress = &progress;
    // The progress goes in twice, as an argument for the engine and the sort, and through the
    // window for the editor's part.
    EXPECT_THROW(state.ApplySortFilter(SortedUnique(), &progress), RunCancelled);

    EXPECT_EQ(window.editor, before);
    EXPECT_EQ(window.status[spResult], "marker");
    EXPECT_TRUE(state.OperationFlags()[okConvertCase]);
    EXPECT_EQ(state.RevertSnapshot(), (TLineList{"b", "a"}));
}

INSTANTIATE_TEST_SUITE_P(AtPoints, CancelledApplyTest, testing::Values(0.0, 0.2, 0.45, 0.75, 1.0));

TEST(RunReport, GroupsThousandsAndNamesEachStepAsTheWindowDoes) {
    TProcessOptions options;
    options.active.fill(true);
    options.affixAtEnd = true;
    options.cutRemoveRight = true;
    options.keepAlphaNumeric = options.removeDuplicates = true;
    TRunCounts counts;
    counts.linesIn = 1'000'000;
    counts.linesOut = 987'654;
    // Ten counters for seven operations, since the four line filters have one each. Steps switched
    // off, here stripping whitespace and removing empty lines, get no line in the report, while a
    // step that is on appears even with 0 changed.
    counts.lines = {1'000'000, 0, 999, 1'000, 12, 5, 0, 0, 12'345, 100'000};
    counts.replaceCutShort = 1'002;
    EXPECT_EQ(RunReport(options, counts, 1.5, TReportStyle::Window),
              "Lines before: 1,000,000\n"
              "Suffix: 1,000,000 changed\n"
              "Delete chars: 0 changed\n"
              "Search and replace: 999 changed\n"
              "Search and replace cut short: 1,002\n"
              "Remove Right of char: 1,000 changed\n"
              "Remove line if contains: 12 removed\n"
              "Strip everything except numbers and letters: 5 changed\n"
              "Remove duplicate lines: 12,345 removed\n"
              "Convert case: 100,000 changed\n"
              "Lines after: 987,654\n"
              "Time: 1.500 s");
}

// The stage's steps follow the operations', in stage order, in either style.
TEST(RunReport, NamesTheSortAndFilterStepsAfterTheOperations) {
    TProcessOptions options;
    options.active[okAffix] = true;
    TSortFilterOptions& stage = options.sortFilter;
    stage.substitutePattern = "a";
    stage.keepMatching = "b";
    stage.dropMatching = "c";
    stage.unique = TUniqueKind::Once;
    stage.count = true;
    stage.sort = TSortKind::Random;
    stage.reverse = true;
    TRunCounts counts;
    counts.linesIn = 20'000;
    counts.linesOut = 1'000;
    counts.lines[csAffix] = 20'000;
    // The seed needs more than 32 bits and is no quantity: even the window style prints it without
    // thousands separators.
    counts.sortFilter = {.substituteChanged = 1'500,
                         .keepRemoved = 2,
                         .dropRemoved = 3,
                         .uniqueRemoved = 4'000,
                         .counted = 1'000,
                         .sorted = 1'000,
                         .reversed = 1'000,
                         .seed = 12345678901};
    EXPECT_EQ(RunReport(options, counts, 0.25, TReportStyle::Window), "Lines before: 20,000\n"
                                                                      "Prefix: 20,000 changed\n"
                                                                      "Substitute: 1,500 changed\n"
                                                                      "Keep matching: 2 removed\n"
                                                                      "Drop matching: 3 removed\n"
                                                                      "Duplicates: 4,000 removed\n"
                                                                      "Count: 1,000 written\n"
                                                                      "Sort: 1,000 sorted\n"
                                                                      "Seed: 12345678901\n"
                                                                      "Reverse: 1,000 reversed\n"
                                                                      "Lines after: 1,000\n"
                                                                      "Time: 0.250 s");
    // The same options and counts in the other style: the steps keep their order, and the numbers
    // have no separators.
    EXPECT_EQ(RunReport(options, counts, 0.25, TReportStyle::CommandLine),
              "lines in: 20000\n"
              "prefix changed: 20000\n"
              "substitute changed: 1500\n"
              "keep-matching removed: 2\n"
              "drop-matching removed: 3\n"
              "unique removed: 4000\n"
              "count wrote: 1000\n"
              "sort sorted: 1000\n"
              "sort seed: 12345678901\n"
              "reverse reversed: 1000\n"
              "lines out: 1000\n"
              "seconds: 0.250\n");
}

} // namespace
} // namespace tarvolin
