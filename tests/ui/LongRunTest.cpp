// Process, Revert, load and save of a large text as long runs: cancelled at
// any point they leave everything as it was; while they run the window takes
// no input but the cancel; their progress shows only when they take long.
#include "CancelAt.h"
#include "FileIO.h"
#include "FlatControls.h"
#include "LineText.h"
#include "MemoEditor.h"
#include "Unit1.h"
#include "WindowFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

using namespace tarvolin;

namespace {

const char* const kStripes[kOperationCount] = {"xyz",   "pnl2", "pnl4", "pnl6",
                                               "pnl12", "pnl8", "pnl13"};

// Some 5 MB of lines, with duplicates, empty lines and bytes above 0x7F.
std::string LargeText(char flavour) {
    std::string text;
    for (int i = 0; i < 160000; ++i) {
        if (i % 97 == 0)
            text += "\r\n";
        text += std::string("Line ") + flavour + " \xE9t\xE9 " + std::to_string(i % 50000) +
                " - some words/after\r\n";
    }
    return text;
}

} // namespace

class LongRunTest : public QObject, WindowFixture {
    Q_OBJECT

    QTemporaryDir dir_;

    MemoEditor* Memo() { return form_->Memo1; }
    StatusBar* Status() { return form_->StatusBar1; }
    QString FilePath(const char* name) { return dir_.filePath(name); }
    static std::string LocalName(const QString& path) {
        return QFile::encodeName(path).toStdString();
    }

    // All a run may change, and must not when cancelled.
    struct WindowState {
        std::string text;
        std::string snapshot;
        std::array<bool, kOperationCount> flags;
        QStringList stripes;
        QList<bool> boxes;
        QString status, tip;
        long anchor, caret, firstLine;
        bool operator==(const WindowState&) const = default;
    };
    WindowState State() {
        WindowState state;
        state.text = Memo()->Bytes();
        state.snapshot = JoinLines(form_->OperationState().RevertSnapshot());
        state.flags = form_->OperationState().OperationFlags();
        for (const char* stripe : kStripes)
            state.stripes << Control<Stripe>(stripe)->Colour().name();
        for (FlatCheckBox* box :
             {form_->fltchckbx1, form_->fltchckbx2, form_->fltchckbx3, form_->fltchckbx4})
            state.boxes << box->isChecked();
        state.status = Status()->PanelText(spResult);
        state.tip = Status()->PanelTip(spResult);
        const MemoEditor::ViewState view = Memo()->SaveView();
        state.anchor = view.anchor;
        state.caret = view.caret;
        state.firstLine = view.firstLine;
        return state;
    }

    // A completed run gives the way back; then another text, a selection
    // further down, operations switched on.
    void PrepareLargeText() {
        Memo()->SetBytes(LargeText('a'));
        form_->OperationState().ActivateOperation(okAffix);
        form_->btn1Click();
        QCOMPARE(Status()->PanelText(spResult), QString("Process completed"));
        Memo()->SetBytes(LargeText('b'));
        Memo()->SendScintilla(QsciScintillaBase::SCI_SETSEL, 40000UL, 90000L);
        Memo()->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, 1500UL);
        form_->FlatEdit1->setText("pre-");
        form_->edt4->setText("/");
        form_->cbb2->setCurrentIndex(1); // keep what is left of it
        form_->OperationState().ActivateOperation(okAffix);
        form_->OperationState().ActivateOperation(okCutAtChar);
        form_->OperationState().ActivateOperation(okConvertCase);
        form_->fltchckbx3->setChecked(true);
        form_->fltchckbx1->setChecked(true);
        form_->Timer1Timer();
        Status()->SetPanelText(spResult, "before");
    }

    // The run of that kind; false when it was cancelled (Process and Revert
    // tell only by the status).
    bool Run(const QString& kind) {
        if (kind == "Process")
            form_->btn1Click();
        else if (kind == "Revert")
            form_->btn3Click();
        else if (kind == "Load")
            return form_->LoadEditorFile(FilePath("load.txt"));
        else
            form_->SaveEditorFile(FilePath("save.txt"));
        return !Status()->PanelText(spResult).endsWith("cancelled");
    }

private slots:
    void init() {
        QVERIFY(ShowForm());
        SaveFileBytes(LocalName(FilePath("load.txt")), LargeText('c'));
        SaveFileBytes(LocalName(FilePath("save.txt")), "the earlier file\r\n");
    }
    void cleanup() {
        form_.reset();
        QCOMPARE(errors_, QStringList());
    }

    void cancelLeavesEverythingAsItWas_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("at");
        for (const char* kind : {"Process", "Revert", "Load", "Save"})
            // Process and load read first, then fill the editor from 0.5 on.
            for (double at : {0.0, 0.3, 0.7, 0.97})
                QTest::addRow("%s at %.2f", kind, at) << QString(kind) << at;
    }
    void cancelLeavesEverythingAsItWas() {
        QFETCH(QString, kind);
        QFETCH(double, at);
        PrepareLargeText();
        const WindowState before = State();
        const QStringList files = QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden);
        double reached = -1;
        form_->SetRunWatcher([&](RunProgress& progress) { CancelAt(progress, at); });

        QVERIFY(!Run(kind));

        WindowState expected = before;
        expected.status = kind + " cancelled";
        QCOMPARE(State(), expected);
        QCOMPARE(ReadFileBytes(LocalName(FilePath("save.txt"))),
                 std::string("the earlier file\r\n"));
        QCOMPARE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), files);
        QVERIFY(!form_->RunInProgress());
        QCOMPARE(Status()->PanelProgress(spResult), -1);

        // The same run again, not cancelled, completes.
        Status()->SetPanelText(spResult, "before");
        form_->SetRunWatcher([&](RunProgress& progress) { reached = progress.Fraction(); });
        QVERIFY(Run(kind));
        QCOMPARE(reached, 0.0);
    }

    void userCancels_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Esc") << "Esc";
        QTest::newRow("click on the progress") << "click";
        QTest::newRow("closing the window") << "close";
    }
    void userCancels() {
        QFETCH(QString, how);
        PrepareLargeText();
        const WindowState before = State();
        form_->SetRunWatcher([&](RunProgress&) {
            if (how == "Esc")
                QTest::keyClick(Memo(), Qt::Key_Escape);
            else if (how == "click")
                QTest::mouseClick(Status(), Qt::LeftButton, {}, QPoint(Status()->width() - 20, 8));
            else
                form_->close();
        });
        form_->btn1Click();
        WindowState expected = before;
        expected.status = "Process cancelled";
        QCOMPARE(State(), expected);
        // Closing waited for the run to be undone, and goes on then.
        QTRY_COMPARE(form_->isVisible(), how != "close");
    }

    // A cancel is heard at once, whatever the worker is doing: "Cancelling..."
    // is in panel 2 as soon as the window has taken the Esc, the click or the
    // close, while the worker is still held in its piece of the run.
    void cancelShowsAtOnce_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("how");
        for (const char* kind : {"Process", "Load"})
            for (const char* how : {"Esc", "click", "close"})
                QTest::addRow("%s, %s", kind, how) << QString(kind) << QString(how);
    }
    void cancelShowsAtOnce() {
        QFETCH(QString, kind);
        QFETCH(QString, how);
        PrepareLargeText();
        QThread* const window = QThread::currentThread();
        std::atomic<bool> held{false}, released{false};
        QString shown = "not cancelled";
        int progressShown = -2;
        bool running = false;
        qint64 heardMs = -1;
        form_->SetProgressDelay(std::chrono::milliseconds(0));
        form_->SetRunWatcher([&](RunProgress& progress) {
            // The worker stays in its first piece until the window has
            // looked; a hang lets go after a while rather than block the tests.
            progress.SetListener([&, window](RunProgress&) {
                if (QThread::currentThread() == window)
                    return;
                held = true;
                for (int wait = 0; !released && wait < 2000; ++wait)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            });
            QTimer::singleShot(0, form_.get(), [&] {
                QTRY_VERIFY(held);
                QElapsedTimer clock;
                clock.start();
                if (how == "Esc")
                    QTest::keyClick(Memo(), Qt::Key_Escape);
                else if (how == "click")
                    QTest::mouseClick(Status(), Qt::LeftButton, {},
                                      QPoint(Status()->width() - 20, 8));
                else
                    form_->close();
                shown = Status()->PanelText(spResult);
                heardMs = clock.elapsed();
                progressShown = Status()->PanelProgress(spResult);
                running = form_->RunInProgress();
                released = true;
            });
        });
        QVERIFY(!Run(kind));
        QVERIFY(running);
        QCOMPARE(shown, QString("Cancelling..."));
        QCOMPARE(progressShown, -1);
        QVERIFY2(heardMs < 100, qPrintable(QString("shown after %1 ms").arg(heardMs)));
        QCOMPARE(Status()->PanelText(spResult), kind + " cancelled");
        QTRY_COMPARE(form_->isVisible(), how != "close");
    }

    // The application asked to quit in the middle of a run (the session
    // ending, say): the run is cancelled and undone, nothing waits on the
    // window, and the application's loop ends. quit() closes the window
    // first, which waits for the run; exit() ends every loop at once.
    void quitDuringARunEndsCleanly_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("exit");
        for (const char* kind : {"Process", "Load", "Save"}) {
            QTest::addRow("%s, quit", kind) << QString(kind) << false;
            QTest::addRow("%s, exit", kind) << QString(kind) << true;
        }
    }
    void quitDuringARunEndsCleanly() {
        QFETCH(QString, kind);
        QFETCH(bool, exit);
        PrepareLargeText();
        const WindowState before = State();
        const QStringList files = QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden);
        const std::string loadFile = ReadFileBytes(LocalName(FilePath("load.txt")));
        form_->SetRunWatcher([exit](RunProgress&) {
            QTimer::singleShot(0, qApp, [exit] {
                if (exit)
                    QCoreApplication::exit(0);
                else
                    QCoreApplication::quit();
            });
        });
        bool ran = false;
        QTimer::singleShot(0, this, [&] {
            ran = true;
            QVERIFY(!Run(kind));
        });
        // A hang fails the test rather than the whole run of tests.
        std::atomic<bool> ended{false};
        std::thread watchdog([&ended] {
            for (int wait = 0; wait < 600 && !ended; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!ended)
                qFatal("the application did not end after it was asked to quit");
        });
        QElapsedTimer clock;
        clock.start();
        QApplication::exec();
        ended = true;
        watchdog.join();
        qInfo("ended %lld ms after the start of the run", static_cast<long long>(clock.elapsed()));

        QVERIFY(ran);
        WindowState expected = before;
        expected.status = kind + " cancelled";
        QCOMPARE(State(), expected);
        QCOMPARE(ReadFileBytes(LocalName(FilePath("save.txt"))),
                 std::string("the earlier file\r\n"));
        QVERIFY(ReadFileBytes(LocalName(FilePath("load.txt"))) == loadFile);
        QCOMPARE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), files);
        QVERIFY(!form_->RunInProgress());
    }

    // After a cancelled load the editor shows and takes keys exactly as
    // before it: its grab is the one from before the load, and after a key
    // it is what an editor that never loaded shows after the same key.
    void cancelledLoadLeavesTheEditorAsItShowed_data() {
        QTest::addColumn<double>("at");
        // Reading the file, then filling the new document from 0.5 on.
        for (double at : {0.0, 0.3, 0.7, 0.97})
            QTest::addRow("at %.2f", at) << at;
    }
    void cancelledLoadLeavesTheEditorAsItShowed() {
#if defined(__SANITIZE_THREAD__)
        // Qt Gui converts grabs this large on pooled threads of its own, handed
        // over through Qt's futexes, which ThreadSanitizer cannot see; the
        // cancelled load's threads are checked by cancelLeavesEverythingAsItWas.
        QSKIP("the grabs' conversions run on Qt's own uninstrumented threads");
#endif
        QFETCH(double, at);
        const auto prepare = [](TForm1& form) {
            form.Memo1->SetBytes(LargeText('b'));
            form.Memo1->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, 1500UL);
            const long lineStart =
                form.Memo1->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, 1503UL);
            form.Memo1->SendScintilla(QsciScintillaBase::SCI_SETSEL,
                                      static_cast<unsigned long>(lineStart), lineStart + 7);
            form.Memo1->setFocus();
            // A caret that blinks would make grabs differ.
            form.Memo1->SendScintilla(QsciScintillaBase::SCI_SETCARETPERIOD, 0UL);
        };
        prepare(*form_);
        QTest::qWait(50);
        const QImage before = Memo()->grab().toImage();
        form_->SetRunWatcher([&](RunProgress& progress) { CancelAt(progress, at); });
        QVERIFY(!Run("Load"));
        QTest::qWait(50);
        QCOMPARE(Memo()->grab().toImage(), before);
        QTest::keyClicks(Memo(), "Q");
        QTest::qWait(50);
        const QImage typed = Memo()->grab().toImage();
        QVERIFY(typed != before);

        const std::unique_ptr<TForm1> other = MakeForm();
        other->show();
        QVERIFY(QTest::qWaitForWindowExposed(other.get()));
        prepare(*other);
        QTest::keyClicks(other->Memo1, "Q");
        QTest::qWait(50);
        QCOMPARE(typed, other->Memo1->grab().toImage());
    }

    void nothingElseTakesInputDuringARun() {
        PrepareLargeText();
        const std::string text = Memo()->Bytes();
        TProcessOptions options = form_->ReadOptions();
        options.active = form_->OperationState().OperationFlags();
        std::string expected;
        RunPipelineOnText(text, options, expected);
        form_->SetRunWatcher([&](RunProgress& progress) {
            QTest::keyClicks(Memo(), "typed");
            QTest::keyClick(Memo(), Qt::Key_Delete);
            QTest::mouseClick(form_->btn2, Qt::LeftButton); // Reset
            QTest::mouseClick(form_->fltchckbx1, Qt::LeftButton);
            QTest::mouseClick(Status(), Qt::LeftButton, {}, QPoint(20, 8)); // panel 0
            QTest::keyClick(form_->edt1, Qt::Key_5);
            QVERIFY(!progress.Cancelled());
        });
        form_->SetProgressDelay(std::chrono::milliseconds(0));
        form_->btn1Click();
        QCOMPARE(Status()->PanelText(spResult), QString("Process completed"));
        QCOMPARE(JoinLines(form_->OperationState().RevertSnapshot()), text);
        QCOMPARE(form_->edt1->text(), QString("1"));
        // The run did what the settings it started with ask for.
        QVERIFY(Memo()->Bytes() == expected);
    }

    void progressShowsOnlyForLongRuns_data() {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("shown");
        QTest::newRow("a short run") << int(TForm1::kProgressDelay.count()) << false;
        QTest::newRow("a run longer than the delay") << 0 << true;
    }
    void progressShowsOnlyForLongRuns() {
        QFETCH(int, delayMs);
        QFETCH(bool, shown);
        Memo()->SetBytes("a\r\nb\r\n");
        form_->OperationState().ActivateOperation(okAffix);
        form_->SetProgressDelay(std::chrono::milliseconds(delayMs));
        QSignalSpy bars(Status(), &StatusBar::progressShown);
        int percentAtStart = -2;
        form_->SetRunWatcher(
            [&](RunProgress&) { percentAtStart = Status()->PanelProgress(spResult); });
        form_->btn1Click();
        QCOMPARE(bars.count(), shown ? 1 : 0);
        QCOMPARE(percentAtStart, shown ? 0 : -1);
        QCOMPARE(Status()->PanelProgress(spResult), -1);
        QCOMPARE(Status()->PanelText(spResult), QString("Process completed"));
    }
};

QTEST_MAIN(LongRunTest)
#include "LongRunTest.moc"
