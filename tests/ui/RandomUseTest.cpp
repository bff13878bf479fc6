// Random use of the window: a long seeded run of clicks anywhere, typing into
// the fields and the editor, pastes, the editor's menu commands (cut, copy,
// paste, undo, select all, clear), list choices, filter boxes, the Tab key,
// ticks, Process, Reset and Revert (some of them cancelled, or met by input
// while they run), checking after every event what must always hold. A failure names its seed;
// TARVOLIN_RANDOM_SEED replays it and TARVOLIN_RANDOM_EVENTS sets the number of events.
// TARVOLIN_RANDOM_ENCODING names the window's encoding (windows-1252 unless set).
#include "CancelAt.h"
#include "FlatControls.h"
#include "LineText.h"
#include "MemoEditor.h"
#include "Unit1.h"
#include "WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <random>
#include <variant>

using namespace tarvolin;

namespace {

// Seeded random numbers choose mouse and key events, which are sent to a real form, and its state
// is compared before and after. Each turn of the loop trims the editor if need be, plays one
// event, then checks the invariants. Presses of the three buttons go through Process, Reset and
// Revert, which read the state first, call the press handed to them, and then judge the outcome; a
// stray click that lands on one of those buttons takes the same path. A failed check leaves only
// the function it stands in, so the loop asks Qt Test after each event whether to go on.
const QColor kActive{kStripeActive.r, kStripeActive.g, kStripeActive.b};

// The sanitizers slow the window down tenfold.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kDefaultEvents = 10000;
#else
constexpr int kDefaultEvents = 30000;
#endif
constexpr unsigned kDefaultSeed = 20261215;
// A limit in bytes, looked at between events, so one paste or some typing may carry the text a
// little past it.
constexpr std::size_t kMaxEditorBytes = 3000;
// A field longer than this is selected whole before typing, so new text replaces the old instead
// of adding to it.
constexpr int kMaxFieldLength = 10;

const char* const kFields[] = {"FlatEdit1", "edt1", "edt2", "edt3", "edt4", "edt5"};
const char* const kLists[] = {"cbb1", "cbb2", "cbb3", "cbb4", "cbb5"};
const char* const kFilterBoxes[] = {"fltchckbx1", "fltchckbx2", "fltchckbx3", "fltchckbx4"};

// An unset variable reads as an empty string, which is no number, so the fallback is used; so it
// is for "-1" or "12x". A plain "0" is a number and is returned as 0.
unsigned EnvironmentNumber(const char* name, unsigned fallback) {
    bool ok = false;
    const unsigned value = qEnvironmentVariable(name).toUInt(&ok);
    return ok ? value : fallback;
}

// Each CR must have an LF right after it and each LF a CR right before it. "a\r\nb" passes, "a\nb"
// fails at the LF, and "\r\r\n" fails at its first CR. Empty text passes.
bool HasCrLfBreaksOnly(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n'))
            return false;
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            return false;
    }
    return true;
}

} // namespace

// The generator, the list of recent events and the count of cancelled runs live as long as the
// test object, across the events of a run. QObject has to stay the first base, as moc requires.
class RandomUseTest : public QObject, WindowFixture {
    Q_OBJECT

    std::mt19937 random_;
    std::deque<QString> recent_; // the last events, for the failure message
    // Raised by Process and Revert when the status bar reports a cancel. The end of a long run
    // requires it to be above zero, which proves that the cancel branches were reached.
    int cancelledRuns_ = 0;

    MemoEditor* Memo() { return form_->Memo1; }
    // Returns a reference to the form's live flags. A caller that wants the flags as they were
    // must copy them before acting.
    const std::array<bool, kOperationCount>& Flags() {
        return form_->OperationState().OperationFlags();
    }
    bool AnyFlag() { return form_->OperationState().AnyOperationActive(); }

    // Gives 0 to count - 1, both included, so count must be at least 1. Each call moves the
    // generator on: adding, dropping or reordering a call changes everything a given seed does
    // afterwards.
    int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }
    template <class T, std::size_t N> const T& PickOf(const T (&items)[N]) {
        return items[Pick(static_cast<int>(N))];
    }
    // A point from 0,0 to the last pixel inside the widget, in the widget's own coordinates. The
    // braces make the compiler draw the x value before the y value.
    QPoint PointIn(const QWidget* widget) {
        return {Pick(widget->width()), Pick(widget->height())};
    }

    // Typed text stays within Latin-1, which is what key events carry; pasted
    // text brings characters beyond the code page, NULs and every kind of break.
    QString RandomText(int maxLength, bool pasted) {
        static const QString plain = "aAbz09 -/,.$x";
        // The order matters: typed text draws from the first three entries, pasted text from all
        // ten. A new entry that typing cannot send belongs after the third, and the 10 below must
        // grow with the table.
        static const QString special[] = {
            QStringLiteral("\u00e9"), QStringLiteral("\u00e7"),
            QStringLiteral("\t"),     QStringLiteral("\u20ac"),
            QStringLiteral("\u4e2d"), QString(QChar(0)),
            QStringLiteral("\r\n"),   QStringLiteral("\n"),
            QStringLiteral("\r"),     QString::fromUtf8("\xF0\x9F\x98\x80")};
        QString text;
        // Draws 0 to maxLength pieces, so the text may be empty. A piece can be two QString units,
        // as CR LF and the last special entry are, so 12 pieces may give up to 24 units.
        for (int n = Pick(maxLength + 1); n > 0; --n) {
            if (Pick(6) == 0)
                text += special[Pick(pasted ? 10 : 3)];
            else
                text += plain[Pick(plain.size())];
        }
        return text;
    }

    // QTest::keyClicks takes ASCII only; other characters come as key events
    // carrying their text, as a keyboard layout would send them.
    static void TypeText(QWidget* widget, const QString& text) {
        for (const QChar c : text) {
            if (c.unicode() < 128)
                QTest::keyClick(widget, static_cast<char>(c.unicode()));
            else
                QTest::sendKeyEvent(QTest::Click, widget, Qt::Key(c.toUpper().unicode()),
                                    QString(c), Qt::NoModifier);
        }
    }

    // Keeps the last 12 entries and drops the oldest. Events call it before they act, so when a
    // check fails, the event at fault is already in the list.
    void Note(const QString& event) {
        recent_.push_back(event);
        if (recent_.size() > 12)
            recent_.pop_front();
    }

    // ------------------------------------------------------------- events

    // A click wherever the pointer lands: on the deepest control there. Lists
    // open a popup and the link label a browser, so those are left out.
    void ClickSomewhere() {
        const QPoint at(Pick(form_->width()), Pick(form_->height()));
        // childAt gives null where no child lies under the point; the click then goes to the form
        // itself.
        QWidget* target = form_->childAt(at);
        if (!target)
            target = form_.get();
        if (qobject_cast<QComboBox*>(target) || target->objectName() == "lbl10")
            return;
        Note(QString("click %1 at %2,%3").arg(target->objectName()).arg(at.x()).arg(at.y()));
        // A button hit by chance has to meet the same checks as one pressed on purpose. No run
        // watcher is set on this path, so the run meets no cancel or input.
        if (target == Control("btn1"))
            return Process([&] {
                // The point was drawn in the form's coordinates, while mouseClick wants the
                // target's own, hence mapFrom.
                QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(form_.get(), at));
            });
        if (target == Control("btn2"))
            return Reset([&] {
                QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(form_.get(), at));
            });
        if (target == Control("btn3"))
            return Revert([&] {
                QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(form_.get(), at));
            });
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(form_.get(), at));
    }

    void TypeIntoField() {
        auto* field = Control<FlatEdit>(PickOf(kFields));
        // The click gives the field the focus and puts the cursor at a random place, so the text
        // goes in at the start, in the middle or at the end.
        QTest::mouseClick(field, Qt::LeftButton, {}, PointIn(field));
        if (field->text().size() > kMaxFieldLength)
            field->selectAll();
        const QString text = RandomText(3, false);
        Note(QString("type '%1' into %2").arg(text, field->objectName()));
        TypeText(field, text);
        if (Pick(4) == 0)
            QTest::keyClick(field, Qt::Key_Backspace);
    }

    void TypeIntoEditor() {
        // The editor is a scroll area: mouse events belong to its viewport, key events to the
        // editor itself.
        QWidget* viewport = Memo()->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, PointIn(viewport));
        const QString text = RandomText(6, false);
        Note(QString("type '%1' into Memo1").arg(text));
        TypeText(Memo(), text);
        // One of these keys follows even when the random text is empty, so the editor gets at
        // least one key each time.
        const Qt::Key keys[] = {Qt::Key_Return, Qt::Key_Backspace, Qt::Key_Delete,
                                Qt::Key_Left,   Qt::Key_Down,      Qt::Key_End};
        QTest::keyClick(Memo(), PickOf(keys));
    }

    // Goes through the clipboard and Ctrl+V, so the widget's own paste code has to deal with the
    // breaks and odd characters. The result is judged by the invariants, which want CR LF breaks
    // alone in the editor.
    void Paste() {
        const bool intoEditor = Pick(2) == 0;
        QWidget* target = intoEditor ? static_cast<QWidget*>(Memo()) : Control(PickOf(kFields));
        const QString text = RandomText(12, true);
        QApplication::clipboard()->setText(text);
        Note(QString("paste '%1' into %2").arg(text, target->objectName()));
        target->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
    }

    void UndoInEditor() {
        Note("undo in Memo1");
        Memo()->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(Memo(), Qt::Key_Z, Qt::ControlModifier);
    }

    // A command of the editor's popup menu: cut, copy, paste, undo, select
    // all or clear. None of them touches the flags or the snapshot.
    void MenuCommand() {
        QAction* const commands[] = {form_->Kes1, form_->Kopyala1, form_->Yaptr1,
                                     form_->Sil1, form_->mnSe1,    form_->emizle1};
        QAction* command = PickOf(commands);
        Note("menu " + command->objectName());
        // auto drops the reference that Flags returns, so this is a copy. A reference would follow
        // the command's changes, and the comparison below could not fail.
        const auto flagsBefore = Flags();
        const TLineList snapshotBefore = form_->OperationState().RevertSnapshot();
        command->trigger();
        QCOMPARE(Flags(), flagsBefore);
        QCOMPARE(form_->OperationState().RevertSnapshot(), snapshotBefore);
        // Clear has to empty the whole text, whatever was selected. The other commands depend on
        // selection, clipboard and undo history, so their effect on the text is left to the
        // invariants.
        if (command == form_->emizle1)
            QVERIFY(Memo()->Bytes().empty());
    }

    // Works the list with keys alone, because a mouse click would open its popup. The focus reason
    // varies as it would for Tab, Shift+Tab and a return to the window.
    void ChooseInList() {
        auto* list = Control<FlatComboBox>(PickOf(kLists));
        const Qt::FocusReason reasons[] = {Qt::TabFocusReason, Qt::BacktabFocusReason,
                                           Qt::ActiveWindowFocusReason};
        list->setFocus(PickOf(reasons));
        const Qt::Key keys[] = {Qt::Key_Down, Qt::Key_Up, Qt::Key_Backspace, Qt::Key_S,
                                Qt::Key_L,    Qt::Key_E,  Qt::Key_Home};
        const Qt::Key key = PickOf(keys);
        Note(QString("key %1 in %2").arg(QKeySequence(key).toString(), list->objectName()));
        QTest::keyClick(list, key);
    }

    void ToggleFilterBox() {
        auto* box = Control<FlatCheckBox>(PickOf(kFilterBoxes));
        Note("click " + box->objectName());
        // The click lands on a random point of the box, and any point must flip it exactly once.
        const bool was = box->isChecked();
        QTest::mouseClick(box, Qt::LeftButton, {}, PointIn(box));
        QCOMPARE(box->isChecked(), !was);
    }

    void PressTab() {
        // Null when no widget of the program has the focus; the event then passes without a note.
        QWidget* focus = QApplication::focusWidget();
        if (!focus)
            return;
        Note("Tab from " + focus->objectName());
        QTest::keyClick(focus, Qt::Key_Tab);
    }

    // These checks stand here and not among the invariants because they hold right after a tick:
    // between ticks the button and the filter flag may lag behind the user's edits.
    void Tick() {
        Note("tick");
        form_->Timer1Timer();
        QCOMPARE(Control("btn1")->isEnabled(), AnyFlag());
        bool anyBox = false;
        for (const char* name : kFilterBoxes)
            anyBox |= Control<FlatCheckBox>(name)->isChecked();
        // The filter flag is on exactly when at least one of the four boxes is ticked; unticking
        // the last one has to switch it off at the next tick.
        QCOMPARE(Flags()[okLineFilters], anyBox);
        const auto& status = *Control<StatusBar>("StatusBar1");
        // The label has no singular form: a count of 1 must read "1 lines".
        QCOMPARE(status.PanelText(0), QString("%1 lines").arg(Memo()->LineCount()));
        QCOMPARE(status.PanelText(1), QString("%1 chars selected").arg(Memo()->SelectionLength()));
    }

    // Process must run the pipeline over the editor's lines with the options
    // on the screen and the flags as they were.
    template <class Press> void Process(Press press) {
        // All that the checks need is read before the press, since a run changes the text, the
        // flags, the snapshot and the status bar.
        const bool enabled = Control("btn1")->isEnabled();
        const TLineList before = SplitLines(Memo()->Bytes());
        const std::string bytesBefore = Memo()->Bytes();
        const TLineList snapshotBefore = form_->OperationState().RevertSnapshot();
        const auto flagsBefore = Flags();
        TProcessOptions options = form_->ReadOptions();
        // The flags decide which operations run, so the copy taken above is set over whatever
        // ReadOptions gave.
        options.active = flagsBefore;
        // Holds either the pipeline's result or the text of the error box to expect. The pipeline
        // is called directly here, so this checks that the window passes the right lines and
        // options and shows what comes back, not the pipeline itself.
        std::variant<TProcessResult, QString> expected;
        try {
            expected = RunPipeline(before, options);
        } catch (const InvalidIntegerError& error) {
            // The error's text is in the editor's encoding and has to become UTF-8 before it can
            // become a QString.
            expected = TForm1::ErrorBoxText(
                QString::fromStdString(Memo()->Encoding().ToUtf8(error.what())));
        }
        auto& status = *Control<StatusBar>("StatusBar1");
        status.SetPanelText(2, "before the press"); // a cancel shows anew
        press();
        // Looked at first, because a cancelled run never reaches the expected result: the text,
        // flags and snapshot must be those of before, even if the pipeline would have failed.
        if (status.PanelText(2) == "Process cancelled") {
            ++cancelledRuns_;
            QCOMPARE(Memo()->Bytes(), bytesBefore);
            QCOMPARE(Flags(), flagsBefore);
            QCOMPARE(form_->OperationState().RevertSnapshot(), snapshotBefore);
            return;
        }
        // A press with no operation switched on (a second press before the
        // tick) is ignored, so that the snapshot keeps the way back.
        if (!enabled || !std::count(flagsBefore.begin(), flagsBefore.end(), true)) {
            QCOMPARE(Memo()->Bytes(), bytesBefore);
            QCOMPARE(form_->OperationState().RevertSnapshot(), snapshotBefore);
            return;
        }
        if (const auto* message = std::get_if<QString>(&expected)) {
            // A failed run keeps the way back.
            QCOMPARE(errors_, QStringList{*message});
            // The error box was expected, so its text is removed; CheckInvariants takes any left
            // over as a failure.
            errors_.clear();
            QCOMPARE(Memo()->Bytes(), bytesBefore);
            QCOMPARE(Flags(), flagsBefore);
            QCOMPARE(form_->OperationState().RevertSnapshot(), snapshotBefore);
            return;
        }
        // After a full run the snapshot is the text as it stood before the press, which is what
        // Revert goes back to.
        QCOMPARE(form_->OperationState().RevertSnapshot(), before);
        const auto& result = std::get<TProcessResult>(expected);
        // When the operations leave no line at all, the editor keeps its old text instead of going
        // blank.
        if (result.lines.empty())
            QCOMPARE(Memo()->Bytes(), bytesBefore);
        else
            QCOMPARE(SplitLines(Memo()->Bytes()), result.lines);
        QCOMPARE(Control<StatusBar>("StatusBar1")->PanelText(2),
                 QString::fromStdString(result.statusText));
        // A finished run switches all operations off. If a filter box is still ticked, the next
        // tick has to raise that flag again, as Tick checks.
        QVERIFY(!AnyFlag());
    }

    // The boxes have to be unticked along with the flags, or the next tick would switch the line
    // filters on again. The text must stay byte for byte.
    template <class Press> void Reset(Press press) {
        const std::string bytesBefore = Memo()->Bytes();
        press();
        QVERIFY(!AnyFlag());
        for (const char* name : kFilterBoxes)
            QVERIFY(!Control<FlatCheckBox>(name)->isChecked());
        QCOMPARE(Memo()->Bytes(), bytesBefore);
    }

    template <class Press> void Revert(Press press) {
        const TLineList snapshot = form_->OperationState().RevertSnapshot();
        const std::string bytesBefore = Memo()->Bytes();
        const auto flagsBefore = Flags();
        auto& status = *Control<StatusBar>("StatusBar1");
        status.SetPanelText(2, "before the press");
        press();
        // The count goes up inside the condition, and only when the status text matches; its new
        // value is not zero, so the branch is taken. With an empty snapshot there is nothing to go
        // back to, and the text stays.
        if (status.PanelText(2) == "Revert cancelled" && ++cancelledRuns_)
            QCOMPARE(Memo()->Bytes(), bytesBefore);
        else if (snapshot.empty())
            QCOMPARE(Memo()->Bytes(), bytesBefore);
        else
            QCOMPARE(SplitLines(Memo()->Bytes()), snapshot);
        // Revert keeps its snapshot, so a second press gives the same text again.
        QCOMPARE(form_->OperationState().RevertSnapshot(), snapshot);
        QCOMPARE(Flags(), flagsBefore);
    }

    // What meets a run of Process or Revert as it starts: a cancel at a point
    // of it, Esc, a click on its progress, or input that must change nothing.
    void ArmRun() {
        auto& status = *Control<StatusBar>("StatusBar1");
        const int what = Pick(10);
        // One of 0, 0.25, 0.5, 0.75 and 1. Dividing by 4.0 keeps the fraction that whole-number
        // division would lose. The point is drawn whether or not this case uses it.
        const double at = Pick(5) / 4.0;
        const char* const names[] = {"nothing", "a cancel at a point", "Esc",
                                     "a click on the progress", "input"};
        Note(QString("  meeting %1").arg(names[std::min(what, 4)]) +
             (what == 1 ? QString(" %1").arg(at) : QString()));
        // The watcher is called after ArmRun has returned, so what and at are captured by value.
        // status refers to the widget itself, which outlives this call.
        form_->SetRunWatcher([this, what, at, &status](RunProgress& progress) {
            switch (what) {
            case 1:
                CancelAt(progress, at);
                break;
            case 2:
                QTest::keyClick(Memo(), Qt::Key_Escape);
                break;
            case 3:
                QTest::mouseClick(&status, Qt::LeftButton, {}, QPoint(status.width() - 5, 5));
                break;
            case 4:
                // Each of these would leave a mark if it got through: on the text, on a box, on
                // the flags through btn2, or on a field. The checks after the press compare the
                // text and flags.
                QTest::keyClicks(Memo(), "typed");
                QTest::mouseClick(Control(PickOf(kFilterBoxes)), Qt::LeftButton);
                QTest::mouseClick(Control("btn2"), Qt::LeftButton);
                QTest::keyClicks(Control(PickOf(kFields)), "7");
                break;
            default:
                break;
            }
        });
    }

    void PressButton() {
        // btn1 stands twice, so half of the presses are Process and a quarter each Reset and
        // Revert.
        const char* names[] = {"btn1", "btn1", "btn2", "btn3"};
        QWidget* button = Control(PickOf(names));
        Note("press " + button->objectName());
        // Handed over uncalled, so that Process, Reset or Revert can read the state first. The
        // watcher is armed just before the click and removed after it; left in place, it would
        // meet a later run started by a stray click.
        const auto press = [&] {
            if (button->objectName() != "btn2")
                ArmRun();
            QTest::mouseClick(button, Qt::LeftButton);
            form_->SetRunWatcher({});
        };
        if (button->objectName() == "btn1")
            Process(press);
        else if (button->objectName() == "btn2")
            Reset(press);
        else
            Revert(press);
    }

    // Runs before each event but is not counted as one. Without it the text would keep growing,
    // and every run over it would take longer.
    void ClearEditorIfLarge() {
        if (Memo()->Bytes().size() <= kMaxEditorBytes)
            return;
        Note("select all and delete in Memo1");
        Memo()->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(Memo(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(Memo(), Qt::Key_Delete);
    }

    // What holds after every event.
    void CheckInvariants() {
        for (int k = 0; k < kOperationCount; ++k) {
            // The position in this list is the operation's number, so the order must follow
            // TOperationKind. Unlike the button, a stripe has to match its flag after every event,
            // not just after a tick.
            const char* stripes[] = {"xyz", "pnl2", "pnl4", "pnl6", "pnl12", "pnl8", "pnl13"};
            QCOMPARE(Control<Stripe>(stripes[k])->Colour() == kActive, Flags()[k]);
        }
        QVERIFY(HasCrLfBreaksOnly(Memo()->Bytes()));
        QCOMPARE(errors_, QStringList());
    }

    void RandomEvent() {
        // The number of cases sets how often an event comes: stray clicks 4 times in 22, pasting
        // once. Values 19 to 21 fall to the default, so buttons are pressed 3 times in 22.
        switch (Pick(22)) {
        case 0:
        case 1:
        case 2:
        case 3:
            return ClickSomewhere();
        case 4:
        case 5:
        case 6:
            return TypeIntoField();
        case 7:
        case 8:
            return TypeIntoEditor();
        case 9:
            return Paste();
        case 10:
            return UndoInEditor();
        case 11:
        case 12:
            return ChooseInList();
        case 13:
            return ToggleFilterBox();
        case 14:
            return PressTab();
        case 15:
        case 16:
            return Tick();
        case 17:
        case 18:
            return MenuCommand();
        default:
            return PressButton();
        }
    }

private slots:
    void init() {
        const auto encoding = EncodingNamed(
            qEnvironmentVariable("TARVOLIN_RANDOM_ENCODING", "windows-1252").toStdString());
        // An encoding name that is not known fails here, and Qt Test then skips the test function.
        QVERIFY(encoding);
        QVERIFY(ShowForm(*encoding)); // its timer stopped: ticks are events of their own
    }
    void cleanup() { form_.reset(); }

    // A field is one line: a pasted text goes in up to its first break, and
    // the text behind the cursor stays.
    void pastedBreaksStayOutOfFields_data() {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("text");
        QTest::newRow("no break") << "xy"
                                  << "axyb";
        QTest::newRow("LF") << "x\ny"
                            << "axb";
        QTest::newRow("CR LF") << "x\r\ny"
                               << "axb";
        QTest::newRow("CR") << "x\ry\nz"
                            << "axb";
        QTest::newRow("break first") << "\nxy"
                                     << "ab";
    }
    // The cursor stands between a and b, so "x\ny" must give "axb". The okReplace flag has to be
    // on in each row, even for "break first", where the paste adds nothing.
    void pastedBreaksStayOutOfFields() {
        QFETCH(QString, pasted);
        QFETCH(QString, text);
        auto* field = Control<FlatEdit>("edt2");
        field->setText("ab");
        field->setFocus(Qt::MouseFocusReason);
        field->setCursorPosition(1);
        QApplication::clipboard()->setText(pasted);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(field->text(), text);
        QVERIFY(Flags()[okReplace]);
    }

    void randomUseKeepsTheInvariants() {
        const unsigned seed = EnvironmentNumber("TARVOLIN_RANDOM_SEED", kDefaultSeed);
        const int events =
            static_cast<int>(EnvironmentNumber("TARVOLIN_RANDOM_EVENTS", kDefaultEvents));
        random_.seed(seed);
        // Printed before the first event, so a run that crashes can be replayed too.
        qInfo("seed %u, %d events", seed, events);
        for (int event = 0; event < events; ++event) {
            ClearEditorIfLarge();
            RandomEvent();
            // After a failed event the invariants are skipped, so the report keeps to the first
            // failure.
            if (!QTest::currentTestFailed())
                CheckInvariants();
            if (QTest::currentTestFailed()) {
                QString last;
                for (const QString& e : recent_)
                    last += "\n  " + e;
                // Straight to stderr: Qt Test stops printing after many warnings.
                std::fprintf(stderr,
                             "failed at event %d of seed %u; replay with TARVOLIN_RANDOM_SEED=%u."
                             " The last events:%s\n",
                             event, seed, seed, qPrintable(last));
                return;
            }
        }
        qInfo("%d runs cancelled", cancelledRuns_);
        // A short replay, say of 50 events, may well hold no cancelled run, so none is asked for
        // there.
        if (events >= 1000)
            QVERIFY(cancelledRuns_ > 0);
    }
};

// QTEST_MAIN sets up the QApplication that widgets need. The moc file is included because a class
// with Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(RandomUseTest)
#include "RandomUseTest.moc"
