// The sort and filter dialog on the real window: its preview follows the
// options, an invalid option is shown and keeps Apply from running, Apply runs
// the stage over the whole text as a long run that a cancel or a failure
// leaves without a trace, and Revert brings back the text from before it.
#include "SortFilterDialog.h"
#include "CancelAt.h"
#include "FlatControls.h"
#include "LineText.h"
#include "MemoEditor.h"
#include "Unit1.h"
#include "UserInput.h"
#include "WindowFixture.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace tarvolin;

namespace {

// Some 5 MB of lines, with duplicates, empty lines and bytes above 0x7F.
std::string LargeText() {
    // Each block of 97 lines opens with an empty line, from i = 0 on, so the text itself starts
    // with one and holds 1,650 in all. The number i * 7919 % 50000 runs through all 50,000 values
    // before it repeats, so among 160,000 lines each value occurs three or four times, out of
    // order. The largest product, 159999 * 7919, still fits a 32-bit int.
    std::string text;
    for (int i = 0; i < 160000; ++i) {
        if (i % 97 == 0)
            text += "\r\n";
        text += "Line \xE9t\xE9 " + std::to_string(i * 7919 % 50000) + " - some words/after\r\n";
    }
    return text;
}

// "line 0001" to "line NNNN", each followed by CR LF.
QByteArray NumberedLines(int count) {
    // The zeros keep byte order and number order the same up to 9999, so tests can tell from a
    // line's number where a text sort must put it.
    QByteArray text;
    for (int i = 1; i <= count; ++i)
        text += QByteArray("line ") + QByteArray::number(i).rightJustified(4, '0') + "\r\n";
    return text;
}

} // namespace

// Drives the dialog through its real controls and checks the window around it. Qt Test runs the
// private slots, with init() and cleanup() around each data row, so each row starts on a fresh
// form. A test usually fills the memo, takes a State(), then goes through OpenDialog(), Set() and
// Apply(), and compares the state again. Apply() and a cancel destroy the dialog, so its pointer
// must not be used afterwards; OpenDialog() gives the next one. QObject has to stay the first base
// class, as moc requires.
class SortFilterDialogTest : public QObject, WindowFixture {
    Q_OBJECT

    MemoEditor* Memo() { return form_->Memo1; }
    StatusBar* Status() { return form_->StatusBar1; }

    // The dialog as the editor's menu opens it, its first preview shown.
    SortFilterDialog* OpenDialog() {
        // Triggering the action returns while the dialog is still open, so the test goes on
        // working with it from here.
        form_->mnSortFilter1->trigger();
        // Dialogs closed before may still be on their way out.
        SortFilterDialog* dialog = nullptr;
        // A dialog that was closed but not yet deleted is still a child of the form, so visibility
        // decides which one is the new dialog.
        for (SortFilterDialog* candidate : form_->findChildren<SortFilterDialog*>())
            if (candidate->isVisible())
                dialog = candidate;
        if (!dialog)
            qFatal("the dialog did not open");
        WaitForPreview(*dialog);
        return dialog;
    }
    // Asks for a preview and waits up to ten seconds for it. The spy is attached after the
    // request, so it sees a signal sent once wait() runs the event loop, not one sent inside
    // UpdatePreview() itself.
    static void WaitForPreview(SortFilterDialog& dialog) {
        dialog.UpdatePreview();
        QSignalSpy shown(&dialog, &SortFilterDialog::previewUpdated);
        if (!shown.wait(10000))
            qFatal("no preview");
    }
    // Takes pairs of control name and value and sets them in that order. For the check boxes the
    // tests pass an empty value, which ticks them. A failed check here returns from this helper
    // only, so callers with more to do look at currentTestFailed() themselves.
    static void Set(SortFilterDialog& dialog, const QStringList& settings) {
        for (qsizetype i = 0; i + 1 < settings.size(); i += 2) {
            auto* control = dialog.findChild<QWidget*>(settings[i]);
            QVERIFY2(control, qPrintable(settings[i]));
            SetAsUser(control, settings[i + 1]);
            if (QTest::currentTestFailed())
                return;
        }
    }
    // Closes the dialog with Apply, which runs before the click returns; the
    // dialog goes once the click's handling has ended.
    static void Apply(SortFilterDialog* dialog) {
        QVERIFY(dialog->btnApply->isEnabled());
        // The QPointer turns null when the dialog is deleted. The raw pointer would dangle, so the
        // wait below can only be done on this one.
        const QPointer<SortFilterDialog> closed = dialog;
        QTest::mouseClick(dialog->btnApply, Qt::LeftButton);
        QTRY_VERIFY(!closed);
    }

    // All an Apply may change, and must not when cancelled or failed.
    struct WindowState {
        std::string text;
        std::string snapshot;
        std::array<bool, kOperationCount> flags;
        QString stripe;
        QString status, tip;
        TSortKind appliedSort;
        // Compares member by member, so a field added to the struct takes part in each State()
        // comparison without further work, as long as State() fills it.
        bool operator==(const WindowState&) const = default;
    };
    // The values are given by position and must stay in the order in which WindowState declares
    // its members. Of the sort and filter settings only the sort is recorded, so tests that
    // compare states change at least that option if the settings are to count.
    WindowState State() {
        return {Memo()->Bytes(),
                JoinLines(form_->OperationState().RevertSnapshot()),
                form_->OperationState().OperationFlags(),
                form_->xyz->Colour().name(),
                Status()->PanelText(spResult),
                Status()->PanelTip(spResult),
                form_->SortFilterSettings().sort};
    }

private slots:
    void init() { QVERIFY(ShowForm()); }
    // The form goes first, so an error reported while it is torn down is still caught. A test that
    // expects an error has to clear errors_ before it ends, or it fails here.
    void cleanup() {
        form_.reset();
        QCOMPARE(errors_, QStringList());
    }

    // Each row gives the code page, the memo's bytes, the controls to set, and the three texts the
    // dialog must then show. The counts list a step only when its option is on, in the order the
    // stage runs them.
    void previewShowsTheStageOnTheFirstLines_data() {
        QTest::addColumn<int>("codePage");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<QString>("counts");
        QTest::addColumn<QString>("title");
        const QString all3 = "Preview of all 3 lines";
        QTest::newRow("nothing on")
            << 1252 << QByteArray("b\r\na\r\nc") << QStringList() << "b\na\nc"
            << "Lines before: 3\nLines after: 3" << all3;
        QTest::newRow("text sort")
            << 1252 << QByteArray("b\r\nA\r\na") << QStringList{"cbbSort", "text"} << "A\na\nb"
            << "Lines before: 3\nSort: 3 sorted\nLines after: 3" << all3;
        // $1 is the first group and $$ a plain dollar sign, so file2 becomes f2$ and file10
        // becomes f10$. Keep matching works on the substituted lines: ^f then removes only "note".
        QTest::newRow("substitute with a group, then keep")
            << 1252 << QByteArray("file2\r\nfile10\r\nnote")
            << QStringList{"edtSubstitute", "file(\\d+)",      "edtSubstituteWith",
                           "f$1$$",         "edtKeepMatching", "^f"}
            << "f2$\nf10$"
            << "Lines before: 3\nSubstitute: 2 changed\nKeep matching: 1 removed\n"
               "Lines after: 2"
            << all3;
        // The key is the second field, so x, y and z play no part. Natural order gives file1,
        // file2, file10, where a text sort would put file10 before file2; reversed, file10 comes
        // first.
        QTest::newRow("natural sort of a field, reversed")
            << 1252 << QByteArray("y file2\r\nx file10\r\nz file1")
            << QStringList{"cbbSort", "natural", "edtKeyField", "2", "chkReverse", ""}
            << "x file10\ny file2\nz file1"
            << "Lines before: 3\nSort: 3 sorted\nReverse: 3 reversed\nLines after: 3" << all3;
        // a and A count as one line, written with the spelling that came first and its count of 2
        // before a tab.
        QTest::newRow("caseless count")
            << 1252 << QByteArray("a\r\nA\r\nb") << QStringList{"chkIgnoreCase", "", "chkCount", ""}
            << "2\ta\n1\tb"
            << "Lines before: 3\nDuplicates: 1 removed\nCount: 2 written\nLines after: 2" << all3;
        // Dropping #x leaves a, b, a. Keeping the last of the duplicates then removes the first a,
        // which leaves b before a.
        QTest::newRow("drop, unique last")
            << 1252 << QByteArray("a\r\n#x\r\nb\r\na")
            << QStringList{"edtDropMatching", "^#", "cbbUnique", "last"} << "b\na"
            << "Lines before: 4\nDrop matching: 1 removed\nDuplicates: 1 removed\nLines after: 2"
            << "Preview of all 4 lines";
        // Characters of the code page, in the fields and the lines.
        QTest::newRow("windows-1252 bytes")
            << 1252 << QByteArray("\xe9t\xe9\r\nzoo\r\nabc")
            << QStringList{"cbbSort", "text", "edtDropMatching", "^\u00e9x"}
            << "abc\nzoo\n\u00e9t\u00e9"
            << "Lines before: 3\nDrop matching: 0 removed\nSort: 3 sorted\nLines after: 3" << all3;
        // The two spellings differ only in the case of a two-byte character, so they are equal
        // only if the bytes are compared as UTF-8 characters. The first one stays.
        QTest::newRow("utf-8, caseless unique")
            << kUtf8CodePage << QByteArray("\xc3\x89t\xc3\xa9\r\n\xc3\xa9t\xc3\xa9\r\nx")
            << QStringList{"cbbUnique", "first", "chkIgnoreCase", ""} << "\u00c9t\u00e9\nx"
            << "Lines before: 3\nDuplicates: 1 removed\nLines after: 2" << all3;
        QString reversed;
        for (int i = 1000; i >= 1; --i)
            reversed += QString("line %1").arg(i, 4, 10, QChar('0')) + (i > 1 ? "\n" : "");
        QTest::newRow("the first 1,000 lines only")
            << 1252 << NumberedLines(1500) << QStringList{"chkReverse", ""} << reversed
            << "Lines before: 1,000\nReverse: 1,000 reversed\nLines after: 1,000"
            << "Preview of the first 1,000 lines";
    }
    void previewShowsTheStageOnTheFirstLines() {
        QFETCH(int, codePage);
        QFETCH(QByteArray, text);
        QFETCH(QStringList, settings);
        QFETCH(QString, preview);
        QFETCH(QString, counts);
        QFETCH(QString, title);
        // init() has already shown a form in the default encoding. This one is in the row's code
        // page and must be there before the bytes are set and the dialog is opened.
        QVERIFY(ShowForm(TextEncoding{codePage}));
        Memo()->SetBytes(text.toStdString());
        SortFilterDialog* dialog = OpenDialog();
        Set(*dialog, settings);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(dialog->ErrorText(), QString());
        // The preview comes some time after the last change, hence the retry. The counts and the
        // title are compared once, right after it, and so must be up to date when the preview's
        // text is.
        QTRY_COMPARE(dialog->memPreview->toPlainText(), preview);
        QCOMPARE(dialog->lblCounts->text(), counts);
        QCOMPARE(dialog->lblPreview->text(), title);
        // The preview changes nothing.
        QCOMPARE(QByteArray::fromStdString(Memo()->Bytes()), text);
        dialog->reject();
    }

    // Changes that come faster than previews: the last one shows.
    void previewFollowsTheLastChange() {
        Memo()->SetBytes(NumberedLines(900).toStdString());
        SortFilterDialog* dialog = OpenDialog();
        // The loop never returns to the event loop, so five requests pile up before a preview can
        // be shown. Of 1 to 900, 90 numbers end in 5, which leaves 810 removed; a result for one
        // of the earlier patterns would give another count.
        for (const char* pattern : {"1", "2", "3", "4", "5$"}) {
            dialog->edtKeepMatching->setText(pattern);
            dialog->UpdatePreview();
        }
        QTRY_COMPARE(dialog->lblCounts->text(),
                     QString("Lines before: 900\nKeep matching: 810 removed\nLines after: 90"));
        QVERIFY(dialog->memPreview->toPlainText().startsWith("line 0005\nline 0015\n"));
    }

    // In each row the faulty field is the last pair, because the test empties that one to make the
    // options valid again. Offsets count from 0: in "(a" offset 2 is the end of the pattern, in
    // "a{2,1}" offset 5 is the closing brace.
    void invalidOptionIsShownAndKeepsApplyFromRunning_data() {
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QString>("error");
        QTest::newRow("keep") << QStringList{"edtKeepMatching", "(a"}
                              << "Keep lines matching: invalid regular expression at offset 2: "
                                 "missing closing parenthesis";
        QTest::newRow("drop") << QStringList{"edtDropMatching", "a{2,1}"}
                              << "Drop lines matching: invalid regular expression at offset 5: "
                                 "numbers out of order in {} quantifier";
        QTest::newRow("substitute")
            << QStringList{"edtSubstitute", "[a"}
            << "Substitute: invalid regular expression at offset 2: missing terminating ] for "
               "character class";
        // The pattern is valid and has one group, so the fault lies in the replacement alone: $2
        // at its start refers to a second group.
        QTest::newRow("replacement")
            << QStringList{"edtSubstitute", "(a)", "edtSubstituteWith", "$2"}
            << "Substitute with: invalid replacement at offset 0: the pattern has no group 2";
        QTest::newRow("collation") << QStringList{"cbbSort", "locale", "edtCollation", "xx-zz"}
                                   << "Collation: unknown collation 'xx-zz'";
        QTest::newRow("key field") << QStringList{"cbbSort", "text", "edtKeyField", "-"}
                                   << "Key field: '-' is not a valid integer value";
        QTest::newRow("seed") << QStringList{"cbbSort", "random", "edtSeed", "12a"}
                              << "Seed: '12a' is not a valid integer value";
    }
    void invalidOptionIsShownAndKeepsApplyFromRunning() {
        QFETCH(QStringList, settings);
        QFETCH(QString, error);
        const std::string text = Memo()->Bytes();
        SortFilterDialog* dialog = OpenDialog();
        Set(*dialog, settings);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(dialog->ErrorText(), error);
        QCOMPARE(dialog->lblError->text(), error);
        QVERIFY(!dialog->btnApply->isEnabled());
        // With an invalid option there is no set of options to hand out at all, rather than one
        // with the faulty field left out.
        QVERIFY(!dialog->Options());
        // Clicks the disabled button all the same: the dialog must stay open and the text
        // unchanged.
        QTest::mouseClick(dialog->btnApply, Qt::LeftButton);
        QVERIFY(dialog->isVisible());
        QVERIFY(Memo()->Bytes() == text);

        // Emptied, the last field is valid again.
        SetAsUser(dialog->findChild<QWidget*>(settings[settings.size() - 2]), "");
        QCOMPARE(dialog->lblError->text(), QString());
        QVERIFY(dialog->btnApply->isEnabled());
    }

    void applyRunsTheStageOverTheWholeText() {
        // 1,502 lines: two repeat earlier ones, and the last has no line end. Unique removes the
        // two, and sorting and reversing puts 1500 first and 0001 last, now with a line end.
        Memo()->SetBytes(NumberedLines(1500).toStdString() + "line 0007\r\nline 0001");
        QTest::keyClicks(form_->FlatEdit1, "x"); // on, and left on by Apply
        // Taken while the affix operation is on, to show below that Apply leaves both the
        // operation and its stripe alone.
        const QString activeStripe = form_->xyz->Colour().name();
        form_->Timer1Timer();
        const std::string before = Memo()->Bytes();
        SortFilterDialog* dialog = OpenDialog();
        Set(*dialog, {"cbbUnique", "first", "cbbSort", "text", "chkReverse", ""});
        Apply(dialog);

        QCOMPARE(errors_, QStringList());
        const std::string after = Memo()->Bytes();
        QVERIFY(after.starts_with("line 1500\r\nline 1499\r\n"));
        QVERIFY(after.ends_with("line 0002\r\nline 0001\r\n"));
        QCOMPARE(Memo()->LineCount(), std::size_t{1500});
        QCOMPARE(Status()->PanelText(spResult), QString("Sort and filter completed"));
        const QString figures = "Lines before: 1,502\nDuplicates: 2 removed\nSort: 1,500 sorted\n"
                                "Reverse: 1,500 reversed\nLines after: 1,500\nTime: ";
        // Only the start is compared, as the time after it differs from run to run.
        QVERIFY2(Status()->PanelTip(spResult).startsWith(figures),
                 qPrintable(Status()->PanelTip(spResult)));
        QVERIFY(form_->OperationState().OperationFlags()[okAffix]);
        QCOMPARE(form_->xyz->Colour().name(), activeStripe);
        QVERIFY(form_->btn1->isEnabled());
        const TSortFilterOptions applied = form_->SortFilterSettings();
        QVERIFY(applied.unique == TUniqueKind::First && applied.sort == TSortKind::Text &&
                applied.reverse);

        // The dialog opens on what was applied.
        dialog = OpenDialog();
        QCOMPARE(dialog->cbbSort->currentText(), QString("text"));
        QCOMPARE(dialog->cbbUnique->currentText(), QString("first"));
        QVERIFY(dialog->chkReverse->isChecked());
        dialog->reject();

        QTest::mouseClick(form_->btn3, Qt::LeftButton); // Revert
        // The snapshot is kept as lines, so the last line comes back with the CR LF it did not
        // have before.
        QVERIFY(Memo()->Bytes() == before + "\r\n");
        QVERIFY(form_->OperationState().OperationFlags()[okAffix]);
    }

    // The value of "at" matters only to the "point" rows; Esc and the click act as soon as the
    // watcher is called.
    void cancelLeavesEverythingAsItWas_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<double>("at");
        // Reading and the stage, then the editor taking the result from 0.5 on.
        for (double at : {0.0, 0.3, 0.49, 0.7, 0.97})
            QTest::addRow("at %.2f", at) << "point" << at;
        QTest::newRow("Esc") << "Esc" << 0.0;
        QTest::newRow("click on the progress") << "click" << 0.0;
    }
    void cancelLeavesEverythingAsItWas() {
        QFETCH(QString, how);
        QFETCH(double, at);
        // A completed run first, so that there is a way back to keep.
        Memo()->SetBytes("b\r\na\r\n");
        // This run fills the revert snapshot. Activating another operation and writing "before" to
        // the panel afterwards gives the flags and the status values of their own, which a
        // cancelled run could be seen to disturb.
        form_->OperationState().ActivateOperation(okAffix);
        form_->btn1Click();
        Memo()->SetBytes(LargeText());
        form_->OperationState().ActivateOperation(okCutAtChar);
        Status()->SetPanelText(spResult, "before");
        const WindowState before = State();
        // Set only after btn1Click(), so that the first run completes. The watcher refers to this
        // function's locals and is taken away again before the second Apply.
        form_->SetRunWatcher([&](RunProgress& progress) {
            if (how == "Esc")
                QTest::keyClick(Memo(), Qt::Key_Escape);
            else if (how == "click")
                QTest::mouseClick(Status(), Qt::LeftButton, {}, QPoint(Status()->width() - 20, 8));
            else
                CancelAt(progress, at);
        });

        SortFilterDialog* dialog = OpenDialog();
        Set(*dialog, {"cbbSort", "natural", "chkIgnoreCase", ""});
        Apply(dialog);

        // The status text is the one difference allowed. The tip, the snapshot from the first run
        // and the applied sort must all be the old ones.
        WindowState expected = before;
        expected.status = "Sort and filter cancelled";
        QCOMPARE(State(), expected);
        QVERIFY(!form_->RunInProgress());
        QCOMPARE(Status()->PanelProgress(spResult), -1);

        // The dialog opens on what was not applied, and Apply then completes.
        form_->SetRunWatcher({});
        dialog = OpenDialog();
        QCOMPARE(dialog->cbbSort->currentText(), QString("natural"));
        QVERIFY(dialog->chkIgnoreCase->isChecked());
        Apply(dialog);
        QCOMPARE(Status()->PanelText(spResult), QString("Sort and filter completed"));
        // The 1,650 empty lines sort to the front, so the result begins with bare line ends.
        QVERIFY(Memo()->Bytes().starts_with("\r\n\r\n"));
        QCOMPARE(form_->SortFilterSettings().sort, TSortKind::Natural);
        QTest::mouseClick(form_->btn3, Qt::LeftButton); // Revert
        // Revert gives the large text, not the two lines of the first run: the completed Apply has
        // replaced the snapshot that the cancelled one left alone.
        QVERIFY(Memo()->Bytes() == before.text);
    }

    // Settings set from elsewhere (a settings script) are what the dialog
    // opens on, also after an Apply that did not complete.
    void settingsSetFromElsewhereReplaceAnUnappliedOne() {
        // Cancels at once, so the natural sort stays an unapplied choice. SetSortFilterSettings()
        // below must win over it when the dialog opens again.
        form_->SetRunWatcher([](RunProgress& progress) { CancelAt(progress, 0.0); });
        SortFilterDialog* dialog = OpenDialog();
        Set(*dialog, {"cbbSort", "natural"});
        Apply(dialog);
        QCOMPARE(Status()->PanelText(spResult), QString("Sort and filter cancelled"));
        TSortFilterOptions loaded;
        loaded.sort = TSortKind::Length;
        loaded.keepMatching = "x";
        form_->SetSortFilterSettings(loaded);
        dialog = OpenDialog();
        QCOMPARE(dialog->cbbSort->currentText(), QString("length"));
        QCOMPARE(dialog->edtKeepMatching->text(), QString("x"));
    }

    // A pattern that needs too much work on a line: the preview and the error
    // box name the line, and Apply leaves everything as it was.
    void patternBeyondItsMatchLimitFailsTheRun() {
        Memo()->SetBytes("b\r\na\r\n" + std::string(40, 'a') + "b\r\n");
        Status()->SetPanelText(spResult, "before");
        const WindowState before = State();
        SortFilterDialog* dialog = OpenDialog();
        Set(*dialog, {"edtKeepMatching", "(a+)+$"});
        // The message takes the place of the counts. The pattern itself is valid, so Apply stays
        // enabled and the run is what fails.
        QTRY_VERIFY2(dialog->lblCounts->text().startsWith("pattern too complex for line 3"),
                     qPrintable(dialog->lblCounts->text()));
        Apply(dialog);
        QCOMPARE(errors_.size(), 1);
        QVERIFY2(errors_[0].startsWith("pattern too complex for line 3"), qPrintable(errors_[0]));
        // Clears the expected error, as cleanup() accepts none.
        errors_.clear();
        // Unlike a cancel, a failure leaves even the status text at "before"; the error box alone
        // reports it.
        QCOMPARE(State(), before);
    }

    // Cancel and Esc close the dialog and apply nothing.
    void cancelButtonAppliesNothing() {
        const WindowState before = State();
        for (const char* how : {"button", "Esc"}) {
            SortFilterDialog* dialog = OpenDialog();
            const QPointer<SortFilterDialog> closed = dialog;
            Set(*dialog, {"cbbSort", "text"});
            if (QString(how) == "Esc")
                QTest::keyClick(dialog->edtSubstitute, Qt::Key_Escape);
            else
                QTest::mouseClick(dialog->btnCancel, Qt::LeftButton);
            QTRY_VERIFY(!closed);
            QCOMPARE(State(), before);
        }
        // What the dialog showed is gone with it.
        QCOMPARE(OpenDialog()->cbbSort->currentText(), QString("none"));
    }
};

// The .moc file included after this holds the meta-object code for a Q_OBJECT class declared in a
// .cpp file; without it the test does not link.
QTEST_MAIN(SortFilterDialogTest)
#include "SortFilterDialogTest.moc"
