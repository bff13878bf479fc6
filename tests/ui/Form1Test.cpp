// Drives the real window through its controls, found by their objectNames.
#include "FlatControls.h"
#include "MemoEditor.h"
#include "Unit1.h"
#include "WindowFixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

using namespace tarvolin;

namespace {

// Built from the parts of the stripe constants, so the expected colours follow when a constant
// changes.
const QColor kActive{kStripeActive.r, kStripeActive.g, kStripeActive.b};
const QColor kAfterReset{kStripeAfterReset.r, kStripeAfterReset.g, kStripeAfterReset.b};
const QColor kFilterIdle{kStripeFilterIdle.r, kStripeFilterIdle.g, kStripeFilterIdle.b};

// A new operation needs its stripe added here: with fewer names than kOperationCount the array
// still compiles and ends in null pointers. ActiveStripes() reports in this order, so a test that
// expects several stripes has to list them in the same order.
const char* const kStripes[kOperationCount] = {"xyz",   "pnl2", "pnl4", "pnl6",
                                               "pnl12", "pnl8", "pnl13"};

} // namespace

// Qt Test runs the private slots in the order they are declared, and calls a slot ending in _data
// first to get the rows for the slot of the same name. init() and cleanup() run around every row,
// so no row sees settings left by another. QObject has to stay the first base, as moc requires.
class Form1Test : public QObject, WindowFixture {
    Q_OBJECT

    QColor StripeColour(const char* name) { return Control<Stripe>(name)->Colour(); }
    // The stripes that show the active colour.
    QStringList ActiveStripes() {
        // An empty result means only that no stripe has the active colour; which idle colour a
        // stripe shows has to be checked with StripeColour().
        QStringList active;
        for (const char* name : kStripes)
            if (StripeColour(name) == kActive)
                active << name;
        return active;
    }
    // Calls the timer's handler directly, so a test needs no wait for the interval and can check
    // the state just before and just after a tick. The enabled state of btn1 in particular is
    // brought up to date here.
    void Tick() { form_->Timer1Timer(); }
    QString Status(int panel) { return Control<StatusBar>("StatusBar1")->PanelText(panel); }
    MemoEditor* Memo() { return Control<MemoEditor>("Memo1"); }
    // Without a position QTest clicks the middle of the widget, so a child lying there may matter;
    // the stripe table clicks near the corner instead.
    void ClickCentre(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }
    // The text goes in at the insertion point and what the field holds is kept: typing "x" into
    // edt5 gives "somewordx". An empty text just moves the focus. Call selectAll() on the field
    // before typing to replace its text.
    void TypeInto(const char* name, const QString& text) {
        QWidget* field = Control(name);
        field->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(field, text);
    }

private slots:
    // A failure here makes Qt Test skip the row, so the test bodies can use form_ without checking
    // it.
    void init() { QVERIFY(ShowForm()); }
    // Destroys the window after each row; a pointer to a control must not be kept beyond the test
    // that fetched it.
    void cleanup() { form_.reset(); }

    void startsAsLaidOut() {
        QCOMPARE(form_->windowTitle(), QString("Tarvolin "));
        QCOMPARE(form_->size(), QSize(807, 574));
        // Equal minimum and maximum sizes are what keep the user from resizing the window.
        QCOMPARE(form_->minimumSize(), form_->maximumSize());
        QVERIFY(!(form_->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(form_->windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(QApplication::focusWidget(), Control("fltchckbx1"));
        QVERIFY(ActiveStripes().isEmpty());
        QCOMPARE(StripeColour("pnl2"), QColor(128, 128, 128));
        QCOMPARE(StripeColour("pnl8"), kFilterIdle);
        QVERIFY(!Control("btn1")->isEnabled());
        QCOMPARE(Control<QTimer>("Timer1")->interval(), 100);
        QCOMPARE(Control<FlatComboBox>("cbb4")->currentText(), QString("first letter"));
        QCOMPARE(Status(2), QString());
        // The line and selection counts are read after a tick, while the result panel has to be
        // empty before any run. The second look at btn1 shows that a tick with no active operation
        // leaves it disabled.
        Tick();
        QCOMPARE(Status(0), QString("6 lines"));
        QCOMPARE(Status(1), QString("0 chars selected"));
        QVERIFY(!Control("btn1")->isEnabled());
    }

    // Positions are relative to each control's parent, hence the small ones of pnl8 and pnl13. The
    // outer parts fit together: Memo1 ends at 449, where pnl10 begins, and 555 plus the status
    // bar's 19 gives the window's height of 574.
    void controlsSitWhereTheLayoutPutsThem_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("Memo1") << "Memo1" << QRect(0, 0, 449, 555);
        QTest::newRow("pnl10") << "pnl10" << QRect(449, 0, 4, 555);
        QTest::newRow("StatusBar1") << "StatusBar1" << QRect(0, 555, 807, 19);
        QTest::newRow("butonlar") << "butonlar" << QRect(470, 18, 320, 47);
        QTest::newRow("pnl7") << "pnl7" << QRect(470, 386, 320, 79);
        QTest::newRow("pnl8") << "pnl8" << QRect(306, 6, 8, 67);
        QTest::newRow("pnl13") << "pnl13" << QRect(306, 5, 8, 36);
        QTest::newRow("edt2") << "edt2" << QRect(56, 13, 49, 19);
        QTest::newRow("cbb5") << "cbb5" << QRect(184, 14, 113, 19);
        QTest::newRow("fltchckbx4") << "fltchckbx4" << QRect(8, 40, 289, 17);
        QTest::newRow("btn2") << "btn2" << QRect(472, 476, 73, 32);
        QTest::newRow("btn3") << "btn3" << QRect(552, 476, 85, 32);
        QTest::newRow("btn1") << "btn1" << QRect(642, 476, 145, 32);
    }
    void controlsSitWhereTheLayoutPutsThem() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QCOMPARE(Control(name)->geometry(), geometry);
    }

    // Each row names a control, how the user touches it, and the stripe that
    // lights up (none for the rows that must light nothing).
    void touchingAControlLightsItsStripe_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("stripe");
        // The values must be streamed in the order of the columns: control, how, stripe. The row's
        // name is built from the control, so a failure tells which one was touched.
        const auto click = [](const char* name, const char* stripe) {
            QTest::addRow("click %s", name) << name << "click" << stripe;
        };
        for (auto name : {"butonlar", "lbl6"})
            click(name, "xyz");
        for (auto name : {"pnl1", "lbl1", "lbl2", "lbl8"})
            click(name, "pnl2");
        for (auto name : {"pnl3", "lbl3", "lbl4"})
            click(name, "pnl4");
        for (auto name : {"pnl5", "lbl5", "lbl7", "lbl9"})
            click(name, "pnl6");
        for (auto name : {"pnl11", "lbl13"})
            click(name, "pnl12");
        for (auto name : {"pnl9", "lbl11", "lbl12"})
            click(name, "pnl13");
        // An empty stripe name says that the click must leave every stripe unlit.
        for (auto name : {"pnl2", "pnl7", "pnl8", "pnl10"})
            click(name, "");

        const auto type = [](const char* name, const char* stripe) {
            QTest::addRow("type into %s", name) << name << "type" << stripe;
        };
        // Typing into FlatEdit1 lights its stripe although entering it does not, as the "enter"
        // rows below show.
        type("FlatEdit1", "xyz");
        type("edt1", "pnl2");
        type("edt2", "pnl4");
        type("edt3", "pnl4");
        type("edt4", "pnl6");
        type("edt5", "pnl12");

        const auto enter = [](const char* name, const char* stripe) {
            QTest::addRow("enter %s", name) << name << "enter" << stripe;
        };
        enter("edt1", "pnl2");
        enter("cbb1", "pnl2");
        enter("edt2", "pnl4");
        enter("edt3", "pnl4");
        enter("edt4", "pnl6");
        enter("cbb2", "pnl6");
        enter("edt5", "pnl12");
        // These take the focus without lighting a stripe. The lists among them light theirs only
        // once an item is selected, which the "select" rows cover.
        for (auto name : {"FlatEdit1", "cbb3", "cbb4", "cbb5", "Memo1", "fltchckbx2"})
            enter(name, "");

        const auto select = [](const char* name, const char* stripe) {
            QTest::addRow("select in %s", name) << name << "select" << stripe;
        };
        select("cbb3", "xyz");
        select("cbb1", "pnl2");
        select("cbb2", "pnl6");
        select("cbb4", "pnl13");
        select("cbb5", "pnl13");
    }
    // Sends the one kind of input the row names, then compares the whole set of lit stripes, so a
    // stripe lit in addition fails the row as well.
    void touchingAControlLightsItsStripe() {
        QFETCH(QString, control);
        QFETCH(QString, how);
        QFETCH(QString, stripe);
        QWidget* widget = Control(control);
        if (how == "click") {
            // On the control's background, clear of any child.
            QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(2, 2));
        } else if (how == "type") {
            // Entering a field such as edt1 lights the same stripe as typing into it. Without the
            // reset that follows, the row would pass even if typing did nothing.
            widget->setFocus(Qt::OtherFocusReason);
            form_->OperationState().ResetOperations(); // forget the entry
            QTest::keyClicks(widget, "q");
        } else if (how == "enter") {
            // Tab is a reason that counts as an entry, unlike the window activation used for the
            // "select" rows.
            widget->setFocus(Qt::TabFocusReason);
        } else if (how == "select") {
            widget->setFocus(Qt::ActiveWindowFocusReason); // no entry
            // Down moves the list to its next item, so the lit stripe comes from the change of
            // item and not from the focus.
            QTest::keyClick(widget, Qt::Key_Down);
        }
        // A list made from an empty name would hold one empty string and would not equal an empty
        // list, so the case of no stripe is built separately.
        const QStringList expected = stripe.isEmpty() ? QStringList() : QStringList{stripe};
        QCOMPARE(ActiveStripes(), expected);
    }

    // When the user returns to the window, Qt gives the focus back to the control that had it,
    // with the reason ActiveWindowFocusReason. That must not light a stripe again after a reset.
    void reactivatingTheWindowIsNoEntry() {
        auto* edt2 = Control("edt2");
        edt2->setFocus(Qt::TabFocusReason);
        form_->OperationState().ResetOperations();
        // The event is sent by hand because edt2 still has the focus, and setFocus() on it would
        // bring no new FocusIn.
        QFocusEvent back(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(edt2, &back);
        QVERIFY(ActiveStripes().isEmpty());
    }

    void tabRunsThroughTheFields() {
        const QStringList order{"FlatEdit1",  "cbb3",       "cbb1",       "edt1",
                                "edt2",       "edt3",       "edt4",       "cbb2",
                                "fltchckbx1", "fltchckbx2", "fltchckbx4", "fltchckbx3",
                                "edt5",       "cbb4",       "cbb5",       "Memo1"};
        // Starting on Memo1, the last name in the list, makes the loop a full round: the first Tab
        // has to leave the editor for FlatEdit1, and the sixteenth comes back to it.
        Control("Memo1")->setFocus(Qt::MouseFocusReason);
        for (const QString& name : order) {
            // The key goes to whichever control has the focus at that moment, so one wrong stop
            // shifts the rest of the round.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), name);
            if (auto* edit = qobject_cast<FlatEdit*>(QApplication::focusWidget()))
                QCOMPARE(edit->selectedText(), edit->text()); // Tab selects the whole text
        }
    }

    // A press gives a button the focus; Tab goes on from its place between
    // the drop panel and the case panel.
    void tabFromAButton_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("backwards");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QStringList>("stripes");
        // Forwards the next stop is cbb4, which lights nothing when entered; backwards it is edt5,
        // whose entry lights pnl12.
        for (const char* button : {"btn1", "btn2", "btn3"}) {
            QTest::newRow(qPrintable(QString(button) + " Tab"))
                << button << false << "cbb4" << QStringList();
            QTest::newRow(qPrintable(QString(button) + " Shift+Tab"))
                << button << true << "edt5" << QStringList{"pnl12"};
        }
    }
    void tabFromAButton() {
        QFETCH(QString, button);
        QFETCH(bool, backwards);
        QFETCH(QString, next);
        QFETCH(QStringList, stripes);
        Memo()->SetBytes("x\r\n");
        form_->FlatEdit1->setText("a"); // Process is enabled: every button takes a press
        // btn1 is enabled by the tick that finds an active operation. Both steps must come before
        // the press, since a disabled button would not take the focus.
        form_->OperationState().ActivateOperation(okAffix);
        Tick();
        QTest::mousePress(Control(button), Qt::LeftButton);
        // Checked between press and release, because the press alone has to move the focus. The
        // release then completes a click and runs the button's action too.
        QCOMPARE(QApplication::focusWidget(), Control(button));
        QTest::mouseRelease(Control(button), Qt::LeftButton);
        // Clears what the set-up and the click left lit, so a stripe seen at the end comes from
        // the Tab. No tick may come before the key: it would disable btn1 and take the focus from
        // it.
        form_->OperationState().ResetOperations();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                        backwards ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE(QApplication::focusWidget()->objectName(), next);
        QCOMPARE(ActiveStripes(), stripes);
    }

    // Disabled, Process is plainly grey with dim text; enabled, its colours
    // are exact.
    void disabledProcessLooksDisabled() {
        auto* btn1 = Control<FlatButton>("btn1");
        // Pure white is looked for over the whole button, as the enabled caption has it and the
        // dim one must not.
        const auto hasWhite = [](const QImage& image) {
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixelColor(x, y) == QColor(255, 255, 255))
                        return true;
            return false;
        };
        QVERIFY(!btn1->isEnabled());
        QCOMPARE(btn1->CurrentColour(), kDisabledButtonFill);
        // The pixel lies near the left edge at half the button's height of 32, where the fill
        // shows and not the caption. CurrentColour() tells the colour the button means to use, the
        // grab what is really painted.
        QCOMPARE(btn1->grab().toImage().pixelColor(4, 16), kDisabledButtonFill);
        QVERIFY(!hasWhite(btn1->grab().toImage()));
        form_->OperationState().ActivateOperation(okAffix);
        Tick();
        QVERIFY(btn1->isEnabled());
        QCOMPARE(btn1->CurrentColour(), QColor(57, 107, 12));
        QCOMPARE(btn1->grab().toImage().pixelColor(4, 16), QColor(57, 107, 12));
        QVERIFY(hasWhite(btn1->grab().toImage()));
        QCOMPARE(Control<FlatButton>("btn2")->CurrentColour(), QColor(75, 60, 10));
        QCOMPARE(Control<FlatButton>("btn3")->CurrentColour(), QColor(123, 72, 4));
    }

    // Goes through the real Tab key, where the table of stripes calls setFocus() itself. Leaving
    // cbb3 must light nothing, so pnl2 stands alone.
    void tabFromTheAffixListEntersTheDeleteList() {
        Control("cbb3")->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(Control("cbb3"), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Control("cbb1"));
        QCOMPARE(ActiveStripes(), QStringList{"pnl2"});
    }

    // A list opens below its field, as a drop-down list does.
    void listsOpenBelowTheirField() {
        for (const char* name : {"cbb1", "cbb2", "cbb3", "cbb4", "cbb5"}) {
            auto* list = Control<FlatComboBox>(name);
            list->showPopup();
            // The list's view sits inside a popup window of its own, and it is that window's place
            // on the screen that counts.
            QWidget* popup = list->view()->window();
            // The popup may become visible only after some events have run, so the check is
            // repeated until it does or the time is up.
            QTRY_VERIFY(popup->isVisible());
            // A y equal to the field's height is the first row of pixels below the field, so the
            // popup neither covers the field nor leaves a gap.
            QCOMPARE(popup->geometry().top(), list->mapToGlobal(QPoint(0, list->height())).y());
            QCOMPARE(popup->geometry().left(), list->mapToGlobal(QPoint(0, 0)).x());
            list->hidePopup();
        }
    }

    void listTypeAhead_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("keys"); // "-" stands for a pause
        QTest::addColumn<QString>("item");
        QTest::newRow("s picks Suffix") << "cbb3" << QStringList{"s"} << "Suffix";
        QTest::newRow("case is ignored") << "cbb3" << QStringList{"S"} << "Suffix";
        // The two letters act together as "la" and find "last letter". Had the "a" started anew it
        // would have found "all letters", which is what the next row gets by pausing.
        QTest::newRow("letters collect") << "cbb4" << QStringList{"l", "a"} << "last letter";
        QTest::newRow("a pause starts anew")
            << "cbb4" << QStringList{"l", "-", "a"} << "all letters";
        QTest::newRow("no match keeps the item") << "cbb5" << QStringList{"q"} << "uppercase";
        QTest::newRow("second word") << "cbb1" << QStringList{"e", "n"} << "ending";
    }
    void listTypeAhead() {
        QFETCH(QString, list);
        QFETCH(QStringList, keys);
        QFETCH(QString, item);
        auto* box = Control<FlatComboBox>(list);
        box->setFocus(Qt::ActiveWindowFocusReason);
        for (const QString& key : keys) {
            // Waits 100 ms longer than the pause the list uses, so a timer that is a little late
            // does not let the old letters count.
            if (key == "-")
                QTest::qWait(FlatComboBox::kTypeAheadPauseMs + 100);
            else
                QTest::keyClicks(box, key);
        }
        QCOMPARE(box->currentText(), item);
    }

    void typingSPicksSuffixAndActivatesAffix() {
        Control("cbb3")->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(Control("cbb3"), "s");
        QCOMPARE(Control<FlatComboBox>("cbb3")->currentText(), QString("Suffix"));
        QCOMPARE(ActiveStripes(), QStringList{"xyz"});
    }

    // The first item stays selected and the stripe lights all the same: the key itself counts as a
    // change, not a new text. The check before the key shows that the focus alone lit nothing.
    void backspaceInAListIsAChange() {
        auto* cbb4 = Control<FlatComboBox>("cbb4");
        cbb4->setFocus(Qt::MouseFocusReason);
        QVERIFY(ActiveStripes().isEmpty());
        QTest::keyClick(cbb4, Qt::Key_Backspace);
        QCOMPARE(cbb4->currentText(), QString("first letter"));
        QCOMPARE(ActiveStripes(), QStringList{"pnl13"});
    }

    void wheelTurnsOnlyTheFocusedList() {
        auto* cbb5 = Control<FlatComboBox>("cbb5");
        const auto turn = [cbb5] {
            const QPointF at(5, 5);
            // An angle of -120 is one notch towards the user and moves a focused list by one item,
            // here from 0 to 1. The window opens with the focus on fltchckbx1, so the first turn
            // meets a list without it.
            QWheelEvent wheel(at, cbb5->mapToGlobal(at), {}, {0, -120}, Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(cbb5, &wheel);
        };
        turn();
        QCOMPARE(cbb5->currentIndex(), 0);
        QVERIFY(ActiveStripes().isEmpty());
        cbb5->setFocus(Qt::MouseFocusReason);
        turn();
        QCOMPARE(cbb5->currentIndex(), 1);
        QCOMPARE(ActiveStripes(), QStringList{"pnl13"});
    }

    void ticksFollowTheFilterBoxes() {
        auto* box = Control<FlatCheckBox>("fltchckbx3");
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 5, 8)); // on the caption
        QVERIFY(box->isChecked());
        // The box changes at once, but btn1 follows only at the tick.
        QVERIFY(!Control("btn1")->isEnabled());
        Tick();
        QVERIFY(Control("btn1")->isEnabled());
        QCOMPARE(StripeColour("pnl8"), kActive);
        box->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(box, Qt::Key_Space);
        QVERIFY(!box->isChecked());
        Tick();
        QVERIFY(!Control("btn1")->isEnabled());
        // Unticked, the stripe goes back to its own idle colour, not to the grey that pnl2 starts
        // with.
        QCOMPARE(StripeColour("pnl8"), kFilterIdle);
    }

    // Runs three operations at once. Both lines hold "lorem", so the replacement changes 2; none
    // contains "somewordx", so 0 are removed; there is no space to strip at either end. The break
    // that ends the text does not count as a third line.
    void processReplacesTheEditorAndResets() {
        Memo()->SetBytes("lorem a\r\nb lorem\r\n");
        TypeInto("edt5", "x"); // drop lines containing "somewordx": none
        ClickCentre(Control("pnl3"));
        QTest::mouseClick(Control("fltchckbx2"), Qt::LeftButton);
        Tick();
        QVERIFY(Control("btn1")->isEnabled());
        ClickCentre(Control("btn1"));
        QCOMPARE(Memo()->Bytes(), std::string("ipsum a\r\nb ipsum\r\n"));
        QCOMPARE(Status(2), QString("Process completed"));
        // Resting on the result panel tells what the run did.
        auto* bar = Control<StatusBar>("StatusBar1");
        // Twenty pixels from the right end lies in the last panel, the one that shows the result.
        const QPoint onResult(bar->width() - 20, bar->height() / 2);
        QHelpEvent help(QEvent::ToolTip, onResult, bar->mapToGlobal(onResult));
        QApplication::sendEvent(bar, &help);
        // Compared only up to "Time: ", since the time taken differs from run to run.
        QVERIFY2(
            QToolTip::text().startsWith("Lines before: 2\nSearch and replace: 2 changed\n"
                                        "Remove line if contains: 0 removed\n"
                                        "Strip whitespaces: 0 changed\nLines after: 2\nTime: "),
            qPrintable(QToolTip::text()));
        QToolTip::hideText();
        // Right after the run pnl8 has the after-reset colour like the others; it returns to its
        // idle colour at the next tick, as checked below.
        for (const char* name : kStripes)
            QCOMPARE(StripeColour(name), kAfterReset);
        QVERIFY(!Control<FlatCheckBox>("fltchckbx2")->isChecked());
        QCOMPARE(QApplication::focusWidget(), Control("btn1"));
        // A run clears the flags and ticks but leaves the texts in the fields.
        QCOMPARE(Control<FlatEdit>("edt5")->text(), QString("somewordx"));
        Tick();
        QVERIFY(!Control("btn1")->isEnabled());
        QCOMPARE(StripeColour("pnl8"), kFilterIdle);

        ClickCentre(Control("btn3"));
        QCOMPARE(Memo()->Bytes(), std::string("lorem a\r\nb lorem\r\n"));
        // A second revert leaves the text as the first one made it; it does not bring the result
        // of the run back.
        ClickCentre(Control("btn3"));
        QCOMPARE(Memo()->Bytes(), std::string("lorem a\r\nb lorem\r\n"));
    }

    // Both lines contain "someword", the text edt5 starts with, so nothing would be left. The text
    // must stay as it was, even without a break at its end: a run that writes its result ends the
    // last line with one.
    void runThatRemovesEveryLineKeepsTheEditor() {
        Memo()->SetBytes("someword 1\r\nsomeword 2");
        ClickCentre(Control("pnl11"));
        Tick();
        ClickCentre(Control("btn1"));
        QCOMPARE(Memo()->Bytes(), std::string("someword 1\r\nsomeword 2"));
        QCOMPARE(Status(2), QString("No lines affected"));
        QVERIFY(ActiveStripes().isEmpty());
    }

    void resetClearsFlagsButKeepsTheRest() {
        ClickCentre(Control("pnl9"));
        QTest::mouseClick(Control("fltchckbx1"), Qt::LeftButton);
        Tick();
        ClickCentre(Control("btn2"));
        QCOMPARE(StripeColour("pnl13"), kAfterReset);
        QVERIFY(!Control<FlatCheckBox>("fltchckbx1")->isChecked());
        QVERIFY(Control("btn1")->isEnabled()); // until the next tick
        Tick();
        QVERIFY(!Control("btn1")->isEnabled());
        // The six lines the window starts with are still there, so a reset does not touch the
        // editor.
        QCOMPARE(Memo()->LineCount(), std::size_t(6));
    }

    void waitCursorShowsWhileTheEditorIsReplaced() {
        Memo()->SetBytes("abc\r\n");
        QList<Qt::CursorShape> seen;
        // textReplaced comes while the text is being exchanged, the moment at which the wait
        // cursor has to show. With no override cursor an arrow is noted, which makes the count
        // below fail.
        const auto watch = connect(Memo(), &MemoEditor::textReplaced, this, [&seen] {
            const QCursor* cursor = QApplication::overrideCursor();
            seen << (cursor ? cursor->shape() : Qt::ArrowCursor);
        });
        ClickCentre(Control("pnl9"));
        Tick();
        ClickCentre(Control("btn1")); // run
        ClickCentre(Control("btn3")); // revert
        // The lambda refers to the local list, while the editor lives on until cleanup(), so the
        // connection has to end here.
        disconnect(watch);
        // The run and the revert each have to replace the text at least once; more signals are
        // allowed, provided each comes under the wait cursor.
        QVERIFY(seen.size() >= 2);
        QCOMPARE(seen.count(Qt::WaitCursor), seen.size());
        // A null pointer shows that each override was taken back; one left over would keep the
        // wait cursor on the whole application.
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QCOMPARE(Memo()->Bytes(), std::string("abc\r\n"));
    }

    void badCountShowsTheErrorBoxAndKeepsTheState() {
        Memo()->SetBytes("hello\r\n");
        auto* edt1 = Control<FlatEdit>("edt1");
        edt1->setFocus(Qt::MouseFocusReason);
        // Selecting the text first makes the keys replace the count instead of adding to it.
        edt1->selectAll();
        QTest::keyClicks(edt1, "q1");
        Tick();
        ClickCentre(Control("btn1"));
        QCOMPARE(errors_, QStringList{"'q1' is not a valid integer value."});
        QCOMPARE(Memo()->Bytes(), std::string("hello\r\n"));
        // A failed run must change nothing: the operation stays active, no result is shown, and
        // the snapshot for reverting is still empty and does not hold "hello".
        QCOMPARE(ActiveStripes(), QStringList{"pnl2"});
        QCOMPARE(Status(2), QString());
        QCOMPARE(form_->OperationState().RevertSnapshot(), TLineList{}); // the way back is kept

        // The window goes on working.
        edt1->selectAll();
        QTest::keyClicks(edt1, "2");
        // No tick is needed, as btn1 was never disabled. With a count of 2, "hello" loses its
        // first two letters.
        ClickCentre(Control("btn1"));
        QCOMPARE(Memo()->Bytes(), std::string("llo\r\n"));
        QCOMPARE(errors_.size(), 1);
    }

    // A full stop is added when the last character has a higher code than the stop itself, 46. So
    // "/" with 47 gets one, while "," with 44 and the quote with 39 do not. An empty message has
    // no last character and stays empty.
    void errorBoxText_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "value"
                                << "value.";
        QTest::newRow("full stop") << "done."
                                   << "done.";
        QTest::newRow("slash is above the stop") << "a/"
                                                 << "a/.";
        QTest::newRow("comma is below") << "a,"
                                        << "a,";
        QTest::newRow("closing quote is below") << "'x'"
                                                << "'x'";
        QTest::newRow("empty") << ""
                               << "";
    }
    void errorBoxText() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(TForm1::ErrorBoxText(message), shown);
    }

    // Reads the properties of a box that is built but not opened, so no modal loop waits for a
    // click.
    void errorBoxLooks() {
        auto box = TForm1::MakeErrorBox(form_.get(), "Broken.");
        QCOMPARE(box->windowTitle(), QString("TVL"));
        QCOMPARE(box->text(), QString("Broken."));
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
    }

    void selectionLengthCountsBreaksAsTwo() {
        // 2 letters, 2 for the break, 1 for the byte E9 and 2 for the last break make 7. The
        // closing break starts no third line in the count.
        Memo()->SetBytes("ab\r\n\xE9\r\n");
        Memo()->SendScintilla(QsciScintillaBase::SCI_SELECTALL);
        Tick();
        QCOMPARE(Status(1), QString("7 chars selected"));
        QCOMPARE(Status(0), QString("2 lines"));
    }

    void editorKeepsEveryByteThroughARun() {
        std::string line;
        // Takes the 254 byte values other than the two that break lines. The zero byte is among
        // them, so the line is built in a std::string, where a zero does not end the text.
        for (int byte = 0; byte < 256; ++byte)
            if (byte != '\r' && byte != '\n')
                line.push_back(static_cast<char>(byte));
        const std::string longLine(5000, 'z');
        Memo()->SetBytes(line + "\r\n" + longLine);
        QTest::mouseClick(Control("fltchckbx3"), Qt::LeftButton);
        Tick();
        ClickCentre(Control("btn1"));
        // The input had no break at its end; the run adds one, and nothing else may differ,
        // however long the line.
        QCOMPARE(Memo()->Bytes(), line + "\r\n" + longLine + "\r\n");
    }

    void buttonsTakeFocusOnPressButNoKeys() {
        auto* btn2 = Control("btn2");
        // ClickFocus is what keeps the button out of the round that Tab makes.
        QCOMPARE(btn2->focusPolicy(), Qt::ClickFocus);
        QTest::mousePress(btn2, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), btn2);
        QTest::mouseRelease(btn2, Qt::LeftButton);

        int clicks = 0;
        connect(Control<FlatButton>("btn2"), &FlatButton::clicked, this, [&] { ++clicks; });
        QTest::keyClick(btn2, Qt::Key_Space);
        QTest::keyClick(btn2, Qt::Key_Return);
        QCOMPARE(clicks, 0);
        // A double click arrives as press, release, double click, release.
        QTest::mousePress(btn2, Qt::LeftButton);
        QTest::mouseRelease(btn2, Qt::LeftButton);
        // Qt sends a double-click event in place of the second press. The button has to treat it
        // as a press, or the second of two quick clicks would be lost.
        QTest::mouseDClick(btn2, Qt::LeftButton);
        QTest::mouseRelease(btn2, Qt::LeftButton);
        QCOMPARE(clicks, 2);
    }

    // Process holds the focus after its click and is disabled at the next
    // tick: no control takes the focus then, so that the next keys change no
    // setting; Tab enters the fields again.
    void disablingTheFocusedButtonLeavesTheFocusWithNoControl() {
        Memo()->SetBytes(" a \r\n");
        QTest::mouseClick(Control("fltchckbx2"), Qt::LeftButton);
        Tick();
        ClickCentre(Control("btn1"));
        QCOMPARE(QApplication::focusWidget(), Control("btn1"));
        Tick();
        QVERIFY(!Control("btn1")->isEnabled());
        QCOMPARE(QApplication::focusWidget(), nullptr);

        // Collects the text of each list and field and the state of each box, so one comparison
        // shows whether a key changed any of them.
        const auto settings = [this] {
            QStringList values;
            for (auto* list : form_->findChildren<FlatComboBox*>())
                values << list->currentText();
            for (auto* field : form_->findChildren<FlatEdit*>())
                values << field->text();
            for (auto* box : form_->findChildren<FlatCheckBox*>())
                values << QString::number(box->isChecked());
            return values;
        };
        const QStringList before = settings();
        const std::string text = Memo()->Bytes();
        // Through the window, as the window system delivers keys.
        for (const Qt::Key key : {Qt::Key_L, Qt::Key_U, Qt::Key_1, Qt::Key_Space, Qt::Key_Down,
                                  Qt::Key_Backspace, Qt::Key_Delete})
            QTest::keyClick(form_->windowHandle(), key);
        // If a key had activated an operation, this tick would enable btn1 again, which the checks
        // below would see.
        Tick();
        QCOMPARE(settings(), before);
        QCOMPARE(Control<FlatComboBox>("cbb4")->currentText(), QString("first letter"));
        QVERIFY(!form_->OperationState().AnyOperationActive());
        QVERIFY(ActiveStripes().isEmpty());
        QVERIFY(!Control("btn1")->isEnabled());
        QCOMPARE(Memo()->Bytes(), text);

        // Tab starts from the first stop.
        QTest::keyClick(form_->windowHandle(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Control("Memo1"));
        QTest::keyClick(form_->windowHandle(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Control("FlatEdit1"));
    }

    // The delete count's field, 23 pixels wide, shows three digits whole, and
    // four where the font's digits are narrow enough: the ink of its grab is
    // as wide as that of the text drawn on its own.
    void countFieldShowsItsDigitsWhole_data() {
        QTest::addColumn<QString>("count");
        for (const char* count : {"1", "10", "100", "1000"})
            QTest::newRow(count) << count;
    }
    void countFieldShowsItsDigitsWhole() {
        QFETCH(QString, count);
        auto* field = Control<FlatEdit>("edt1");
        // Leaves 21 of the 23 pixels, the room in which the digits have to fit.
        const QRect inside = field->rect().adjusted(1, 1, -1, -1); // within the border
        if (count.size() == 4 &&
            QFontMetrics(field->font()).horizontalAdvance(count) >= inside.width())
            QSKIP("this font's digits are too wide for four");
        // Gives the field the focus without typing; the count then replaces the selected text.
        TypeInto("edt1", "");
        field->selectAll();
        QTest::keyClicks(field, count);
        QCOMPARE(field->text(), count);
        Memo()->setFocus(Qt::MouseFocusReason); // no insertion point in the grab
        // The number of columns that show ink: silver text on black.
        const auto inkWidth = [](const QImage& image, const QRect& area) {
            // Starting beyond the opposite edges makes an area without ink give minus its own
            // width, which no real text can equal.
            int left = area.right() + 1, right = area.left() - 1;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if (qGray(image.pixel(x, y)) > 64) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
            return right - left + 1;
        };
        QImage alone(100, 40, QImage::Format_RGB32);
        alone.fill(Qt::black);
        QPainter painter(&alone);
        painter.setFont(field->font());
        painter.setPen(kSilver);
        painter.drawText(20, 25, count);
        painter.end();
        // Widths are compared and not places, so it does not matter where the field puts its text.
        // A digit cut off at the border would make the first width smaller.
        QCOMPARE(inkWidth(field->grab().toImage(), inside), inkWidth(alone, alone.rect()));
    }

    // On a screen of twice the density the status texts are twice as high,
    // as everything else is (within a pixel: each size is hinted on its own).
    void statusTextsScaleWithTheScreen_data() {
        QTest::addColumn<int>("panel");
        QTest::newRow("lines") << 0;
        QTest::newRow("selection") << 1;
        QTest::newRow("result") << 2;
    }
    void statusTextsScaleWithTheScreen() {
        QFETCH(int, panel);
        auto* bar = Control<StatusBar>("StatusBar1");
        Tick();
        // This panel is empty until a run, so it is given a text to measure; the tick has filled
        // the other two.
        bar->SetPanelText(spResult, "Process completed");
        // The height of the dark ink in the panel's part of the bar.
        const auto inkHeight = [&](qreal ratio) {
            // The image has more pixels but the same logical size, so the bar lays itself out as
            // usual and paints at the higher density.
            QImage image(bar->size() * ratio, QImage::Format_RGB32);
            image.setDevicePixelRatio(ratio);
            bar->render(&image);
            // PanelRect() is in logical units and the loop counts real pixels, hence the factor.
            // The 4 units left out at each side keep the panel's edges from being taken for ink.
            const int from = bar->PanelRect(panel).left() * ratio + 4 * ratio;
            const int to = bar->PanelRect(panel).right() * ratio - 4 * ratio;
            int top = image.height(), bottom = -1;
            for (int y = 0; y < image.height(); ++y)
                for (int x = from; x <= to; ++x)
                    if (qGray(image.pixel(x, y)) < 96) {
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
            return bottom - top + 1;
        };
        const int single = inkHeight(1);
        QVERIFY(single >= 7); // the text is there
        // A text 9 pixels high may thus be 17 to 19 high at twice the density. An unscaled one
        // would stay near 9 and fail.
        QVERIFY2(std::abs(inkHeight(2) - 2 * single) <= 1,
                 qPrintable(QString("%1 pixels high at twice the density, %2 at the usual")
                                .arg(inkHeight(2))
                                .arg(single)));
    }

    void buttonCornersAreRounded() {
        // The corner pixel is outside the mask while its direct neighbours are inside, so just one
        // pixel is cut off at a corner.
        const QRegion mask = Control("btn1")->mask();
        const QSize size = Control("btn1")->size();
        QVERIFY(!mask.contains(QPoint(0, 0)));
        QVERIFY(!mask.contains(QPoint(size.width() - 1, size.height() - 1)));
        for (const QPoint p : {QPoint(1, 0), QPoint(0, 1), QPoint(size.width() - 2, 0),
                               QPoint(size.width() / 2, size.height() - 1),
                               QPoint(size.width() - 1, size.height() / 2)})
            QVERIFY2(mask.contains(p), qPrintable(QString("%1,%2").arg(p.x()).arg(p.y())));
    }

    void centredFromTheOuterSize_data() {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QSize>("outer");
        QTest::addColumn<QPoint>("topLeft");
        // Screen and window are halved separately, each dropping its remainder: 1024 / 2 - 815 / 2
        // is 512 - 407 = 105. Halving the difference of 209 would give 104, so the two steps must
        // not be merged.
        QTest::newRow("odd remainders dropped")
            << QRect(0, 0, 1024, 768) << QSize(815, 601) << QPoint(512 - 407, 384 - 300);
        // The origin of the screen is added in, giving 657 and 303; without it the window would
        // land on the wrong screen when there are several.
        QTest::newRow("second origin") << QRect(100, 50, 1920, 1080) << QSize(807, 574)
                                       << QPoint(100 + 960 - 403, 50 + 540 - 287);
    }
    void centredFromTheOuterSize() {
        QFETCH(QRect, screen);
        QFETCH(QSize, outer);
        QFETCH(QPoint, topLeft);
        QCOMPARE(TForm1::CentredPosition(screen, outer), topLeft);
    }
};

// Supplies main() with a QApplication, which widgets need. As the Q_OBJECT class stands in a
// source file, the moc output has to be included after it.
QTEST_MAIN(Form1Test)
#include "Form1Test.moc"
