// The window on the benchmark list: Process, Revert, Apply of a text sort,
// loading it from a file and saving it to one, each next to what a plain
// QPlainTextEdit needs merely to take the same text with setPlainText; a tick
// with the whole text selected; and the sort and filter dialog's preview
// after a change of its options.
//
//   window_bench                        the timings
//   window_bench --peak-memory FILE     peak memory with FILE loaded, processed, reverted
//   window_bench --scale FILE [RUNS]    load, Process and Revert of FILE, best of RUNS; the
//                                       tarvolin-cli command of that Process; and how long
//                                       a cancel of Process and of load takes
//                                       (bench/window_scale.sh runs it on 1 and 10 million lines)
//
// The window takes the locale's text mode (LC_ALL=C.UTF-8 for UTF-8, LC_ALL=C
// for single bytes); TARVOLIN_BENCH_LIST=mixed times the list of mixed scripts.
#include "BenchData.h"
#include "CommandText.h"
#include "FileIO.h"
#include "FlatControls.h"
#include "HugePages.h"
#include "LineText.h"
#include "MemoEditor.h"
#include "SortFilterDialog.h"
#include "Unit1.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace tarvolin {
namespace {

using Clock = std::chrono::steady_clock;

const std::string& BenchText() {
    static const std::string text = JoinLines(
        MakeBenchLines(kBenchLineCount, qEnvironmentVariable("TARVOLIN_BENCH_LIST") == "mixed"
                                            ? BenchList::MixedScripts
                                            : BenchList::Standard));
    return text;
}

TForm1& Form() {
    static TForm1* const form = [] {
        auto* f = new TForm1;
        std::printf("text mode: %s\n", f->Encoding().Name().c_str());
        f->Timer1->stop(); // the benchmark ticks by hand
        return f;
    }();
    return *form;
}

// Seconds QPlainTextEdit::setPlainText takes for the text; 0 until measured.
double plainTextSeconds = 0;

// Every operation on, with the parameters of the pipeline benchmark, which
// keep most lines (and so make the editor take a large text again).
void ActivateAll(TForm1& form) {
    form.FlatEdit1->setText("pre-");
    form.edt1->setText("2");
    form.edt4->setText("@");
    form.cbb2->setCurrentIndex(1);
    form.edt5->setText("DELTA");
    for (int k = 0; k < kOperationCount; ++k)
        form.OperationState().ActivateOperation(static_cast<TOperationKind>(k));
    form.fltchckbx1->setChecked(true);
    form.fltchckbx2->setChecked(true);
    form.fltchckbx3->setChecked(true);
    form.Timer1Timer();
}

template <class Work> void Timed(benchmark::State& state, Work&& work) {
    const auto start = Clock::now();
    work();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    if (plainTextSeconds > 0)
        state.counters["of_setPlainText"] = seconds / plainTextSeconds;
}

void BM_PlainTextEditSetPlainText(benchmark::State& state) {
    const QString text = QString::fromStdString(CodePage::System().ToUtf8(BenchText()));
    double total = 0;
    for (auto _ : state) {
        QPlainTextEdit edit;
        const auto start = Clock::now();
        edit.setPlainText(text);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    plainTextSeconds = total / static_cast<double>(state.iterations());
}

void BM_Process(benchmark::State& state) {
    TForm1& form = Form();
    for (auto _ : state) {
        form.Memo1->SetBytes(BenchText());
        ActivateAll(form);
        Timed(state, [&] { form.btn1Click(); });
    }
    state.counters["lines_after"] = static_cast<double>(form.Memo1->LineCount());
}

void BM_Revert(benchmark::State& state) {
    TForm1& form = Form();
    form.Memo1->SetBytes(BenchText());
    ActivateAll(form);
    form.btn1Click();
    for (auto _ : state)
        Timed(state, [&] { form.btn3Click(); });
}

// Apply in the sort and filter dialog, a text sort of every line.
void BM_ApplyTextSort(benchmark::State& state) {
    TForm1& form = Form();
    TSortFilterOptions options;
    options.sort = TSortKind::Text;
    for (auto _ : state) {
        form.Memo1->SetBytes(BenchText());
        Timed(state, [&] { form.ApplySortFilter(options); });
    }
    state.counters["lines_after"] = static_cast<double>(form.Memo1->LineCount());
}

// From a change of the dialog's options (the sort kind, in turn text and
// natural) until the preview of the first 1,000 lines shows the result, the
// dialog's delay included.
void BM_PreviewAfterChange(benchmark::State& state) {
    TForm1& form = Form();
    form.Memo1->SetBytes(BenchText());
    TSortFilterOptions options;
    options.keepMatching = "[aeiou]";
    options.unique = TUniqueKind::First;
    SortFilterDialog dialog(form.Memo1->Utf8Text(), form.Memo1->Encoding(), options, &form);
    dialog.show();
    QEventLoop loop;
    QObject::connect(&dialog, &SortFilterDialog::previewUpdated, &loop, &QEventLoop::quit);
    dialog.UpdatePreview();
    loop.exec();
    bool natural = false;
    for (auto _ : state) {
        natural = !natural;
        const auto start = Clock::now();
        dialog.cbbSort->setCurrentIndex(
            static_cast<int>(natural ? TSortKind::Natural : TSortKind::Text));
        loop.exec();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["delay_ms"] = SortFilterDialog::kPreviewDelayMs;
}

// Load from file and Save to file of the popup menu, after the dialog.
void BM_LoadFromFile(benchmark::State& state) {
    const std::string path = "window_bench_list.txt";
    SaveFileBytes(path, BenchText());
    TForm1& form = Form();
    for (auto _ : state) {
        form.emizle1Click(); // the same text again would change nothing
        Timed(state, [&] { form.LoadEditorFile(QString::fromStdString(path)); });
    }
    std::remove(path.c_str());
}

void BM_SaveToFile(benchmark::State& state) {
    const std::string path = "window_bench_saved.txt";
    TForm1& form = Form();
    form.Memo1->SetBytes(BenchText());
    for (auto _ : state)
        Timed(state, [&] { form.SaveEditorFile(QString::fromStdString(path)); });
    std::remove(path.c_str());
}

void BM_TickAllSelected(benchmark::State& state) {
    TForm1& form = Form();
    form.Memo1->SetBytes(BenchText());
    form.Memo1->SendScintilla(QsciScintillaBase::SCI_SELECTALL);
    for (auto _ : state)
        form.Timer1Timer();
    state.counters["selected"] = static_cast<double>(form.Memo1->SelectionLength());
}

BENCHMARK(BM_PlainTextEditSetPlainText)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Process)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Revert)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyTextSort)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewAfterChange)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFromFile)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveToFile)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TickAllSelected)->Unit(benchmark::kMicrosecond);

long StatusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::strlen(field)));
    return -1;
}

// Peak resident memory while FILE is loaded into the window, processed with
// all seven operations and reverted, after each step.
int PeakMemory(const char* path) {
    TForm1& form = Form();
    const long before = StatusKilobytes("VmRSS:");
    const auto fileBytes = std::filesystem::file_size(path);
    const double fileKb = static_cast<double>(fileBytes) / 1024.0;
    std::printf("list %.1f MB; resident before loading: %.1f MB\n", fileKb / 1024.0,
                static_cast<double>(before) / 1024.0);
    const auto report = [&](const char* step) {
        const long peak = StatusKilobytes("VmHWM:");
        std::printf("peak resident after %-8s %8.1f MB = %.2f times the list (%zu lines)\n", step,
                    static_cast<double>(peak) / 1024.0, static_cast<double>(peak) / fileKb,
                    form.Memo1->LineCount());
    };
    form.LoadEditorFile(QString::fromLocal8Bit(path));
    report("loading:");
    ActivateAll(form);
    form.btn1Click();
    report("Process:");
    form.btn3Click();
    report("Revert:");
    return 0;
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

template <class Work> double Seconds(Work&& work) {
    const auto start = Clock::now();
    work();
    return SecondsSince(start);
}

// A run with Esc pressed some seconds after its start, as the user would: the
// key waits in the window's queue while the window is busy. From the moment
// of the key to "Cancelling..." and to the window's being idle again;
// negative when the run completed first.
struct CancelTimes {
    double heard = -1, ended = -1;
};
CancelTimes CancelAfter(TForm1& form, double seconds, const std::function<void()>& run,
                        const char* cancelledStatus) {
    Clock::time_point pressAt;
    CancelTimes times;
    form.SetRunWatcher([&](RunProgress&) {
        pressAt = Clock::now() + std::chrono::microseconds(static_cast<long>(seconds * 1e6));
        QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, &form, [&] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(form.Memo1, &press);
            times.heard = SecondsSince(pressAt);
        });
    });
    run();
    form.SetRunWatcher({});
    if (form.StatusBar1->PanelText(spResult) == cancelledStatus)
        times.ended = SecondsSince(pressAt);
    return times;
}

// Undo puts back what a run that completed changed.
void PrintCancels(const char* kind, double runSeconds, const std::function<void()>& prepare,
                  const std::function<void()>& run, const std::function<void()>& undo,
                  const char* cancelledStatus) {
    TForm1& form = Form();
    for (const double at : {0.1, 0.5, 0.9}) {
        prepare();
        const CancelTimes times = CancelAfter(form, at * runSeconds, run, cancelledStatus);
        if (times.ended < 0)
            undo();
        if (times.ended < 0)
            std::printf("cancel %-7s at %3.0f%%: completed first\n", kind, at * 100);
        else
            std::printf("cancel %-7s at %3.0f%%: Cancelling... after %.3f s, idle after %.3f s\n",
                        kind, at * 100, times.heard, times.ended);
    }
}

// Load, Process with every operation and Revert of the file, each the best
// of some runs, then cancels of Process and load at three points of their
// run; and the tarvolin-cli command that does what this Process does.
int Scale(const char* path, int runs) {
    TForm1& form = Form();
    const QString file = QString::fromLocal8Bit(path);
    double load = 1e9, process = 1e9, revert = 1e9;
    for (int run = 0; run < runs; ++run) {
        form.emizle1Click(); // the same text again would change nothing
        load = std::min(load, Seconds([&] { form.LoadEditorFile(file); }));
    }
    const std::size_t lines = form.Memo1->LineCount();
    ActivateAll(form);
    TProcessOptions options = form.ReadOptions();
    options.active = form.OperationState().OperationFlags();
    for (int run = 0; run < runs; ++run) {
        ActivateAll(form);
        process = std::min(process, Seconds([&] { form.btn1Click(); }));
        revert = std::min(revert, Seconds([&] { form.btn3Click(); }));
    }
    std::printf("lines %zu\n", lines);
    std::printf("load %.3f\nprocess %.3f\nrevert %.3f\n", load, process, revert);
    std::printf("cli %s\n", CommandText(options, form.Encoding(), UserEncoding()).c_str());
    std::fflush(stdout);

    PrintCancels(
        "Process", process, [&] { ActivateAll(form); }, [&] { form.btn1Click(); },
        [&] { form.btn3Click(); }, "Process cancelled");
    PrintCancels(
        "load", load, [&] { form.emizle1Click(); }, [&] { form.LoadEditorFile(file); }, [] {},
        "Load cancelled");
    return 0;
}
} // namespace
} // namespace tarvolin

int main(int argc, char** argv) {
    // As the program does.
    tarvolin::RestartWithHugePageHeap(argv);
    tarvolin::ShareOneHeapBetweenThreads();
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--peak-memory") == 0)
        return tarvolin::PeakMemory(argv[2]);
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--scale") == 0)
        return tarvolin::Scale(argv[2], argc == 4 ? std::atoi(argv[3]) : 3);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
