/*
 * Turns the counts of a finished run into text, in one of two wordings. RunReport walks the
 * counted steps in pipeline order, asks StepTaken whether each was on and StepRemovesLines which
 * verb fits, and puts the line totals before and after them. SortFilterReport supplies the part
 * for the sort and filter stage, placed before the closing total. The style picks captions, number
 * format and the final line break; the functions keep no state between calls.
 */
#include "RunReport.h"

#include <array>
#include <cstdio>

namespace tarvolin {

namespace {

// 1234567 as "1,234,567".
std::string Grouped(std::uint64_t number) {
    std::string digits = std::to_string(number);
    // Works from the right, so an inserted comma never shifts the places still to come: for
    // 1234567, at is 7 and then 4, giving "1234,567" and "1,234,567". Numbers of up to three
    // digits skip the loop.
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

struct StepNames {
    const char* option;  // as the command line names the step
    const char* caption; // as the window does
};

} // namespace

std::string RunReport(const TProcessOptions& options, const TRunCounts& counts, double seconds,
                      TReportStyle style) {
    const bool window = style == TReportStyle::Window;
    // A named string, because names below keeps only the pointer from c_str(): it must outlive the
    // loop that reads the captions.
    const std::string cut =
        std::string("Remove ") + (options.cutRemoveRight ? "Right" : "Left") + " of char";
    // Indexed by TCountedStep, so the entries must stay in that enum's order; a swapped pair would
    // put a step's count under another's name.
    const std::array<StepNames, kCountedStepCount> names{{
        {options.affixAtEnd ? "suffix" : "prefix", options.affixAtEnd ? "Suffix" : "Prefix"},
        {"delete", "Delete chars"},
        {"replace", "Search and replace"},
        {"field", cut.c_str()},
        {"drop-containing", "Remove line if contains"},
        {"keep-alnum", "Strip everything except numbers and letters"},
        {"strip", "Strip whitespaces"},
        {"remove-empty", "Remove empty lines"},
        {"remove-duplicates", "Remove duplicate lines"},
        {"case", "Convert case"},
    }};
    const auto number = [window](std::uint64_t n) {
        return window ? Grouped(n) : std::to_string(n);
    };
    const auto line = [](const std::string& text) { return text + "\n"; };

    std::string text = line((window ? "Lines before: " : "lines in: ") + number(counts.linesIn));
    for (int i = 0; i < kCountedStepCount; ++i) {
        const auto step = static_cast<TCountedStep>(i);
        // Steps that are off are left out, while one that is on is reported even when its count is
        // 0.
        if (!StepTaken(options, step))
            continue;
        const char* what = StepRemovesLines(step) ? "removed" : "changed";
        text += line(
            window ? std::string(names[i].caption) + ": " + number(counts.lines[i]) + " " + what
                   : std::string(names[i].option) + " " + what + ": " + number(counts.lines[i]));
        // Scripts find the figure in every report; the tip shows it only
        // when there is something to tell.
        if (step == csReplace && (!window || counts.replaceCutShort > 0))
            text += line(
                std::string(window ? "Search and replace cut short: " : "replace cut short: ") +
                number(counts.replaceCutShort));
    }
    if (options.sortFilter.AnyActive())
        text += SortFilterReport(options.sortFilter, counts.sortFilter, style);
    text += line((window ? "Lines after: " : "lines out: ") + number(counts.linesOut));
    char time[32];
    // Three decimals, so 1.23456 is written as "1.235"; snprintf cuts a longer text at the
    // buffer's end.
    std::snprintf(time, sizeof time, "%.3f", seconds);
    // The tip ends without a break; a report on a stream ends with one.
    return text +
           (window ? "Time: " + std::string(time) + " s" : "seconds: " + std::string(time) + "\n");
}

std::string SortFilterReport(const TSortFilterOptions& options, const TSortFilterCounts& counts,
                             TReportStyle style) {
    std::string text;
    if (style == TReportStyle::CommandLine) {
        for (const std::string& line : SortFilterStatsLines(options, counts))
            text += line + "\n";
        return text;
    }
    // Only the window style gets this far, so the numbers are grouped without asking for the style
    // again.
    const auto add = [&text](const char* caption, std::uint64_t n, const char* what) {
        text += std::string(caption) + ": " + Grouped(n) + " " + what + "\n";
    };
    if (options.substitutePattern)
        add("Substitute", counts.substituteChanged, "changed");
    if (options.keepMatching)
        add("Keep matching", counts.keepRemoved, "removed");
    if (options.dropMatching)
        add("Drop matching", counts.dropRemoved, "removed");
    if (options.DuplicatesActive())
        add("Duplicates", counts.uniqueRemoved, "removed");
    if (options.count)
        add("Count", counts.counted, "written");
    if (options.sort != TSortKind::None)
        add("Sort", counts.sorted, "sorted");
    // As --seed takes it, to be given again.
    if (counts.seed)
        text += "Seed: " + std::to_string(*counts.seed) + "\n";
    if (options.reverse)
        add("Reverse", counts.reversed, "reversed");
    return text;
}

} // namespace tarvolin
