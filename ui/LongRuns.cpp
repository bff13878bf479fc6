// Process, Revert, load and save over the whole text: the steps run on the
// window's thread in their order, and only the heavy pieces, which take
// values and give values, run apart on a worker thread. Meanwhile the window
// keeps painting, shows their progress and takes a cancel, and nothing else.
#include "FlatControls.h"
#include "HugePages.h"
#include "MemoEditor.h"
#include "Unit1.h"
#include "WaitCursor.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include <cmath>
#include <exception>
#include <future>
#include <stdexcept>
#include <thread>

namespace tarvolin {

namespace {

constexpr int kProgressPollMs = 50;
// How often the window looks whether a worker's job has ended.
constexpr int kJobPollMs = 5;
constexpr const char* kCancellingStatus = "Cancelling...";

} // namespace

// Swallows the user's input to the whole program while a run is under way,
// but for the cancel: Esc, or a press on status panel 2.
class TForm1::InputLock : public QObject {
public:
    explicit InputLock(TForm1& form) : form_(form) { qApp->installEventFilter(this); }
    ~InputLock() override { qApp->removeEventFilter(this); }
    InputLock(const InputLock&) = delete;
    InputLock& operator=(const InputLock&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The window system's events reach widgets through Qt's own windows:
        // they are judged at the widget.
        if (!watched->isWidgetType())
            return false;
        switch (event->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
                form_.CancelRun();
            return true;
        case QEvent::MouseButtonPress:
            if (watched == form_.StatusBar1 &&
                form_.StatusBar1->PanelAt(static_cast<QMouseEvent*>(event)->position().toPoint()) ==
                    spResult)
                form_.CancelRun();
            return true;
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::InputMethod:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
            return true;
        default:
            return false;
        }
    }

private:
    TForm1& form_;
};

bool TForm1::RunLong(const char* cancelledStatus, int stages, const std::function<void()>& work) {
    // Input is locked during a run; a run started from within one (none is)
    // would interleave with it.
    if (run_)
        throw std::logic_error("A run is under way");
    RunProgress progress(stages);
    const MemoEditor::ViewState view = Memo1->SaveView();
    if (!cancelNoteShown_)
        resultStatus_ = StatusBar1->PanelText(spResult);
    WaitCursor wait;
    InputLock lock(*this);
    const bool ticking = Timer1->isActive();
    Timer1->stop();
    // The editor keeps showing its text while the run empties and refills it.
    Memo1->setUpdatesEnabled(false);
    run_ = &progress;

    QElapsedTimer clock;
    clock.start();
    const auto showProgress = [&] {
        if (!progress.Cancelled() && clock.elapsed() >= progressDelay_.count())
            StatusBar1->SetPanelProgress(spResult,
                                         static_cast<int>(std::floor(progress.Fraction() * 100)));
    };
    showProgress();
    QTimer poll;
    poll.setInterval(kProgressPollMs);
    connect(&poll, &QTimer::timeout, this, showProgress);
    poll.start();
    if (runWatcher_)
        runWatcher_(progress);

    std::exception_ptr error;
    try {
        work();
    } catch (...) {
        error = std::current_exception();
    }
    poll.stop();

    run_ = nullptr;
    StatusBar1->SetPanelProgress(spResult, -1);
    Memo1->setUpdatesEnabled(true);
    if (ticking)
        Timer1->start();
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }

    bool cancelled = false;
    if (error) {
        // A run that did not complete has put the editor's text back.
        Memo1->RestoreView(view);
        try {
            std::rethrow_exception(error);
        } catch (const RunCancelled&) {
            cancelled = true;
        } catch (...) {
            ShowResultStatus();
            throw;
        }
    }
    if (!cancelled) {
        ShowResultStatus();
        return true;
    }
    // Ours, not the operations': it goes once another run completes, which
    // shows what panel 2 would show had this run never happened.
    StatusBar1->SetPanelText(spResult, cancelledStatus);
    cancelNoteShown_ = true;
    return false;
}

void TForm1::ShowResultStatus() {
    if (!cancelNoteShown_)
        return;
    StatusBar1->SetPanelText(spResult, resultStatus_);
    cancelNoteShown_ = false;
}

void TForm1::CancelRun() {
    if (!run_ || run_->Cancelled())
        return;
    run_->Cancel();
    // Heard at once, though undoing the run may take a moment.
    StatusBar1->SetPanelProgress(spResult, -1);
    StatusBar1->SetPanelText(spResult, kCancellingStatus);
    cancelNoteShown_ = true;
}

void TForm1::RunApart(const std::function<void()>& work) {
    // Outside a run nothing keeps the window from changing what the work
    // reads: it runs here.
    if (!run_) {
        work();
        return;
    }
    std::promise<void> outcome;
    std::future<void> done = outcome.get_future();
    // The worker touches nothing of Qt's and never waits on this thread,
    // which looks for its end now and then.
    std::thread worker([&] {
        try {
            work();
            outcome.set_value();
        } catch (...) {
            outcome.set_exception(std::current_exception());
        }
    });
    QEventLoop loop;
    QTimer ended;
    connect(&ended, &QTimer::timeout, &loop, [&] {
        if (done.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            loop.quit();
    });
    ended.start(kJobPollMs);
    // Returns at once when the application is quitting; the run is then
    // cancelled and undone without the window's loop.
    loop.exec();
    if (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        CancelRun();
    worker.join();
    done.get();
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (!run_) {
        QWidget::closeEvent(event);
        return;
    }
    // The run is undone first; the window closes once it has ended.
    closeAfterRun_ = true;
    CancelRun();
    event->ignore();
}

// ------------------------------------------ TWindowOperations: the text

std::string TForm1::ReadEditorText() {
    // Nothing changes the editor's text while a run reads it: input is
    // locked and the tick paused.
    const std::string_view utf8 = Memo1->Utf8Text();
    const CodePage& codePage = Memo1->Encoding();
    RunProgress* const progress = run_;
    std::string bytes;
    RunApart([&] {
        bytes.reserve(utf8.size());
        PreferHugePages(bytes);
        codePage.ForEachBytePiece(utf8, [&](std::string_view piece, std::size_t) {
            bytes.append(piece);
            if (progress)
                progress->Check();
        });
    });
    return bytes;
}

void TForm1::ClearEditor() {
    Memo1->Clear();
}

void TForm1::SetEditorText(std::string_view text, TEditorText kind) {
    if (kind == TEditorText::Result && text.size() > memoCapacity_)
        throw std::runtime_error(kCapacityMessage);
    RunProgress* const progress = kind == TEditorText::PutBack ? nullptr : run_;
    const std::unique_ptr<MemoEditor::DocumentBuilder> builder = Memo1->NewDocument(text);
    if (progress)
        progress->StartStage(text.size());
    RunApart([&] {
        builder->Fill(text, [progress](std::size_t bytes) {
            if (progress)
                progress->Advance(bytes);
        });
    });
    Memo1->ShowDocument(*builder);
}

} // namespace tarvolin
