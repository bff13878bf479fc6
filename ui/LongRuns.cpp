// Runs over the whole text on a worker thread: the window keeps painting,
// shows their progress, takes a cancel, and nothing else, until they end.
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
#include <QThread>
#include <QTimer>

#include <cmath>
#include <exception>
#include <stdexcept>
#include <thread>

namespace tarvolin {

namespace {

constexpr int kProgressPollMs = 50;

} // namespace

// Swallows the user's input to the whole program while a run is under way,
// but for the cancel: Esc, or a press on status panel 2.
class TForm1::InputLock : public QObject {
public:
    InputLock(TForm1& form, RunProgress& progress) : form_(form), progress_(progress) {
        qApp->installEventFilter(this);
    }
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
                progress_.Cancel();
            return true;
        case QEvent::MouseButtonPress:
            if (watched == form_.StatusBar1 &&
                form_.StatusBar1->PanelAt(static_cast<QMouseEvent*>(event)->position().toPoint()) ==
                    spResult)
                progress_.Cancel();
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
    RunProgress& progress_;
};

bool TForm1::RunLong(const char* cancelledStatus, int stages, const std::function<void()>& work) {
    // Input is locked during a run; a run started from within one (none is)
    // would wait for itself.
    if (run_)
        throw std::logic_error("A run is under way");
    RunProgress progress(stages);
    const MemoEditor::ViewState view = Memo1->SaveView();
    WaitCursor wait;
    InputLock lock(*this, progress);
    const bool ticking = Timer1->isActive();
    Timer1->stop();
    // The editor keeps showing its text while the run empties and refills it.
    Memo1->setUpdatesEnabled(false);
    run_ = &progress;

    QElapsedTimer clock;
    clock.start();
    const auto showProgress = [&] {
        if (clock.elapsed() >= progressDelay_.count())
            StatusBar1->SetPanelProgress(spResult,
                                         static_cast<int>(std::floor(progress.Fraction() * 100)));
    };
    showProgress();
    QTimer poll;
    poll.setInterval(kProgressPollMs);
    connect(&poll, &QTimer::timeout, this, showProgress);
    if (runWatcher_)
        runWatcher_(progress);

    QEventLoop loop;
    std::exception_ptr error;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    poll.start();
    loop.exec();
    worker.join();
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

    if (!error)
        return true;
    // A run that did not complete has put the editor's text back.
    Memo1->RestoreView(view);
    try {
        std::rethrow_exception(error);
    } catch (const RunCancelled&) {
        SetStatusText(spResult, cancelledStatus);
    }
    return false;
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (!run_) {
        QWidget::closeEvent(event);
        return;
    }
    // The run is undone first; the window closes once it has ended.
    closeAfterRun_ = true;
    run_->Cancel();
    event->ignore();
}

void TForm1::OnGuiThread(const std::function<void()>& work) {
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        this,
        [&] {
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error)
        std::rethrow_exception(error);
}

// ------------------------------------------ TWindowOperations: the text

std::string TForm1::ReadEditorText() {
    std::string_view utf8;
    OnGuiThread([&] { utf8 = Memo1->Utf8Text(); });
    // Nothing changes the text while a run reads it: input is locked.
    std::string bytes;
    bytes.reserve(utf8.size());
    PreferHugePages(bytes);
    Memo1->Encoding().ForEachBytePiece(utf8, [&](std::string_view piece, std::size_t) {
        bytes.append(piece);
        if (run_)
            run_->Check();
    });
    return bytes;
}

void TForm1::ClearEditor() {
    OnGuiThread([this] { Memo1->Clear(); });
}

void TForm1::SetEditorText(std::string_view text) {
    if (text.size() > memoCapacity_)
        throw std::runtime_error(kCapacityMessage);
    BuildEditorText(text, true);
}

void TForm1::RestoreEditorText(std::string_view text) {
    BuildEditorText(text, true);
}

void TForm1::PutBackEditorText(std::string_view text) {
    BuildEditorText(text, false);
}

void TForm1::BuildEditorText(std::string_view text, bool cancellable) {
    RunProgress* const progress = cancellable ? run_ : nullptr;
    std::unique_ptr<MemoEditor::DocumentBuilder> builder;
    OnGuiThread([&] { builder = Memo1->NewDocument(text); });
    if (progress)
        progress->StartStage(text.size());
    builder->Fill(text, [progress](std::size_t bytes) {
        if (progress)
            progress->Advance(bytes);
    });
    OnGuiThread([&] { Memo1->ShowDocument(*builder); });
}

} // namespace tarvolin
