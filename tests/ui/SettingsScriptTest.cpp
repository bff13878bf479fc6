// "Save settings as script..." and "Load settings from script..." on the
// real window: a table of panel and stage settings saved and loaded back to
// the same controls, flags and stripes, loaded and saved back to the same
// script, the saved script run by /bin/sh doing what Process (and Apply)
// do, and scripts refused with their line, the window unchanged.
#include "SettingsScript.h"
#include "CodePage.h"
#include "FlatControls.h"
#include "MemoEditor.h"
#include "SettingsRows.h"
#include "Unit1.h"
#include "WindowFixture.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <array>

using namespace tarvolin;
using testing_rows::SettingsRow;

// Puts the settings of a table row into a real form, saves them through the menu, and judges the
// script by loading it after the controls were changed and by running it in a shell. A runner
// answers the file dialogs with a path, so nothing waits for a user. WindowState is the common
// measure: State reads it before and after, and equality decides, for loads that must restore the
// window as for loads that must leave it alone. LC_ALL is set before the form is made and put back
// after each test. The metatype lets a row travel through QFETCH.
Q_DECLARE_METATYPE(SettingsRow)

namespace {

// Everything of the window that settings touch, and its text.
struct WindowState {
    QStringList fields;
    QList<int> lists;
    QList<bool> boxes;
    std::array<bool, kOperationCount> flags{};
    // Colour names, one for each operation's stripe, in the order of the flags.
    QStringList stripes;
    QStringList stage; // the applied stage's options as a command carries them
    std::string text;
    // The defaulted comparison takes in every member, so a new one counts at once; Describe has to
    // be extended by hand.
    bool operator==(const WindowState&) const = default;
};

// Flags print as digits in operation order: "0010000" means that the third alone is on. The text
// is not printed, so two equal descriptions mean that the texts differ.
QString Describe(const WindowState& s) {
    QString flags;
    for (const bool flag : s.flags)
        flags += flag ? '1' : '0';
    QStringList boxes;
    for (const bool box : s.boxes)
        boxes << (box ? "x" : "-");
    QStringList lists;
    for (const int list : s.lists)
        lists << QString::number(list);
    return "fields [" + s.fields.join("|") + "] lists " + lists.join(",") + " boxes " +
           boxes.join("") + " flags " + flags + " stripes " + s.stripes.join(",") + " stage [" +
           s.stage.join(" ") + "]";
}

QStringList StageWords(const TSortFilterOptions& stage) {
    // All but the stage stays at its defaults, so two lists of words can differ only through the
    // stage.
    RunSettings settings;
    settings.options.sortFilter = stage;
    QStringList words;
    // Names and values are taken with their length, so none needs a closing NUL. Latin-1 turns
    // each byte into one character, so bytes that are not valid UTF-8 still compare exactly.
    for (const CarriedOption& carried : CarriedOptions(settings))
        words << QString::fromLatin1("--") +
                     QString::fromLatin1(carried.option->shape.name.data(),
                                         carried.option->shape.name.size()) +
                     " " + QString::fromLatin1(carried.value.data(), carried.value.size());
    return words;
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    // A file that cannot be opened gives a marker instead of empty bytes, so it cannot pass for an
    // empty file and the failed comparison shows why.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A short write counts as a failure too. qFatal ends the program, since a test on a
    // half-written script would say nothing.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Lines on which the rows' settings show.
const std::string kText = "abc - xyz\r\n"
                          "abc - xyz\r\n"
                          "\r\n"
                          "  Lorem Ipsum  \r\n"
                          "file10, b, 3\r\n"
                          "file2, a, 10\r\n"
                          "a/b/c - d|e\r\n"
                          "it's 'x' \"q\" $HOME\r\n"
                          "-x\tTab\r\n"
                          "caf\xe9 \xc9t\xe9 \x80\r\n"
                          "   \r\n"
                          "last line";

} // namespace

class SettingsScriptTest : public QObject, WindowFixture {
    Q_OBJECT

    QTemporaryDir dir_;
    // Null when LC_ALL was not set at all, which differs from set but empty; cleanup relies on
    // that.
    QByteArray savedLcAll_;

    // Used only to tell which dialog object was shown, never to reach into it.
    QFileDialog* answered_ = nullptr; // the dialog the last menu command showed

    // Answers the next file dialog with path.
    void AnswerDialogsWith(const QString& path) {
        // The path is captured by value because the runner outlives this call. It stays on the
        // form until replaced, so one call can answer both a save and the load after it.
        form_->SetFileDialogRunner([this, path](QFileDialog& dialog) -> std::optional<QString> {
            answered_ = &dialog;
            return path;
        });
    }

    // The window's controls as the row's settings have them, the operations
    // switched on as a user's edits would, the stage's options applied.
    void SetWindow(const SettingsRow& row) {
        const TProcessOptions o = row.Options();
        const CodePage& page = form_->Memo1->Encoding();
        // The row holds bytes in the editor's encoding; they pass through UTF-8 to become the
        // field's text.
        const auto field = [&](FlatEdit* edit, const std::string& bytes) {
            edit->setText(QString::fromStdString(page.ToUtf8(bytes)));
        };
        // Only operations that are on get their values; the controls of the others stay as the new
        // form has them.
        const auto& on = o.active;
        if (on[okAffix]) {
            field(form_->FlatEdit1, o.affixText);
            form_->cbb3->setCurrentIndex(o.affixAtEnd ? 1 : 0);
        }
        if (on[okDeleteChars]) {
            field(form_->edt1, o.deleteCountText);
            form_->cbb1->setCurrentIndex(o.deleteFromEnd ? 1 : 0);
        }
        if (on[okReplace]) {
            field(form_->edt2, o.searchText);
            field(form_->edt3, o.replaceText);
        }
        if (on[okCutAtChar]) {
            field(form_->edt4, o.cutSeparatorText);
            form_->cbb2->setCurrentIndex(o.cutRemoveRight ? 1 : 0);
        }
        if (on[okDropIfContains])
            field(form_->edt5, o.dropText);
        if (on[okConvertCase]) {
            form_->cbb4->setCurrentIndex(o.caseTarget);
            form_->cbb5->setCurrentIndex(o.caseLower ? 1 : 0);
        }
        // Qt sends no change signal when a control is given the value it already has, so the edits
        // above cannot be counted on to raise the flags. They are cleared and then switched on one
        // by one.
        form_->OperationState().ResetOperations();
        for (int k = 0; k < kOperationCount; ++k)
            if (on[k] && k != okLineFilters)
                form_->OperationState().ActivateOperation(static_cast<TOperationKind>(k));
        if (on[okLineFilters]) {
            // The boxes do not follow the order of the options. They are set after the reset, and
            // their flag, left out of the loop above, is derived from them at the tick below.
            form_->fltchckbx4->setChecked(o.keepAlphaNumeric);
            form_->fltchckbx2->setChecked(o.stripWhitespace);
            form_->fltchckbx1->setChecked(o.removeEmpty);
            form_->fltchckbx3->setChecked(o.removeDuplicates);
        }
        form_->Timer1Timer();
        form_->SetSortFilterSettings(o.sortFilter);
    }

    WindowState State() const {
        WindowState s;
        for (const FlatEdit* edit :
             {form_->FlatEdit1, form_->edt1, form_->edt2, form_->edt3, form_->edt4, form_->edt5})
            s.fields << edit->text();
        for (const FlatComboBox* list :
             {form_->cbb1, form_->cbb2, form_->cbb3, form_->cbb4, form_->cbb5})
            s.lists << list->currentIndex();
        for (const FlatCheckBox* box :
             {form_->fltchckbx1, form_->fltchckbx2, form_->fltchckbx3, form_->fltchckbx4})
            s.boxes << box->isChecked();
        s.flags = form_->OperationState().OperationFlags();
        // Listed in operation order, which is not the order of their names.
        for (const Stripe* stripe : {form_->xyz, form_->pnl2, form_->pnl4, form_->pnl6,
                                     form_->pnl12, form_->pnl8, form_->pnl13})
            s.stripes << stripe->Colour().name();
        s.stage = StageWords(form_->SortFilterSettings());
        // The raw bytes, so a changed line break or character code counts as a difference.
        s.text = form_->Memo1->Bytes();
        return s;
    }

    // Changes what loading the row's script must set back: the values of its
    // operations, which operations are on, the boxes and the stage.
    void Disturb(const SettingsRow& row) {
        const auto& on = row.Options().active;
        // In both lists the position is the operation's number, and nullptr marks one without such
        // a control. Replace has two fields; the second, edt3, is changed further down.
        const std::array<FlatEdit*, kOperationCount> fields{
            form_->FlatEdit1, form_->edt1, form_->edt2, form_->edt4, form_->edt5, nullptr, nullptr};
        const std::array<FlatComboBox*, kOperationCount> lists{
            form_->cbb3, form_->cbb1, nullptr, form_->cbb2, nullptr, nullptr, form_->cbb4};
        for (int k = 0; k < kOperationCount; ++k) {
            // Operations that the row leaves off keep their values: the script says nothing of
            // them, so a load could not bring them back, yet State compares them.
            if (!on[k])
                continue;
            if (fields[k])
                fields[k]->setText("zzz");
            // Always picks another entry: 0 becomes 1, and anything else becomes 0.
            if (lists[k])
                lists[k]->setCurrentIndex(lists[k]->currentIndex() == 0 ? 1 : 0);
        }
        if (on[okReplace])
            form_->edt3->setText("zzz");
        form_->OperationState().ResetOperations();
        // Switches on just the operations that the row has off, so the load has to turn some off
        // and others on.
        for (int k = 0; k < kOperationCount; ++k)
            if (!on[k] && k != okLineFilters)
                form_->OperationState().ActivateOperation(static_cast<TOperationKind>(k));
        // The opposite of the row: all four ticked if its filters are off, all unticked if they
        // are on.
        for (FlatCheckBox* box :
             {form_->fltchckbx1, form_->fltchckbx2, form_->fltchckbx3, form_->fltchckbx4})
            box->setChecked(!on[okLineFilters]);
        form_->Timer1Timer();
        // A stage with a sort and a pattern, so the load has to replace or clear both.
        TSortFilterOptions other;
        other.sort = TSortKind::Text;
        other.dropMatching = "zzz";
        form_->SetSortFilterSettings(other);
    }

    // The stage's Apply over the editor's text.
    void Apply(const TSortFilterOptions& stage) {
        TProcessOptions options;
        options.textMode = form_->Encoding().Mode();
        options.sortFilter = stage;
        std::string result;
        RunPipelineOnText(form_->Memo1->Bytes(), options, result);
        form_->Memo1->SetBytes(result);
    }

    // Shared by the two tests that walk the table. Rows without inFields are left out, as these
    // tests set them up through the window's controls.
    static void RowsData() {
        QTest::addColumn<SettingsRow>("row");
        for (const SettingsRow& row : testing_rows::SettingsRows())
            if (row.inFields)
                QTest::newRow(row.name.c_str()) << row;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        savedLcAll_ = qgetenv("LC_ALL");
        // The script calls the program by its bare name.
        const QString folder = QFileInfo(TARVOLIN_CLI_PATH).absolutePath();
        // The folder goes in front, so the program of this build is found before an installed one.
        // The shell started later inherits this PATH.
        qputenv("PATH", (folder + ':' + qEnvironmentVariable("PATH")).toLocal8Bit());
    }
    void cleanup() {
        form_.reset();
        errors_.clear();
        // An LC_ALL that was not set has to be removed again; setting it to an empty value would
        // not be the same.
        savedLcAll_.isNull() ? qunsetenv("LC_ALL") : qputenv("LC_ALL", savedLcAll_);
    }

    void menuHoldsTheItemsBesideCopyAsCommandLine() {
        form_ = MakeForm();
        const QList<QAction*> items = form_->PopupMenu1->actions();
        const qsizetype copy = items.indexOf(form_->mnCommandLine1);
        // indexOf gives -1 when the item is missing, and two more must follow it before the
        // accesses below are valid. Separators count as actions, so the items must stand side by
        // side.
        QVERIFY(copy >= 0 && copy + 2 < items.size());
        QCOMPARE(items[copy + 1], form_->mnSaveSettings1);
        QCOMPARE(items[copy + 2], form_->mnLoadSettings1);
        QCOMPARE(form_->mnSaveSettings1->objectName(), QString("mnSaveSettings1"));
        QCOMPARE(form_->mnSaveSettings1->text(), QString("Save settings as script..."));
        QCOMPARE(form_->mnLoadSettings1->objectName(), QString("mnLoadSettings1"));
        QCOMPARE(form_->mnLoadSettings1->text(), QString("Load settings from script..."));
    }

    void saveThenLoadGivesTheSameWindow_data() { RowsData(); }
    void saveThenLoadGivesTheSameWindow() {
        QFETCH(SettingsRow, row);
        qputenv("LC_ALL", testing_rows::LocaleNameOf(row.locale));
        form_ = MakeForm(row.editor);
        form_->Memo1->SetBytes(kText);
        SetWindow(row);
        const WindowState saved = State();

        const QString script = dir_.filePath("saved.sh");
        // The rows share one file name. A script left by the row before could hide a save that
        // wrote nothing, and its permissions could stand in for those of a new file.
        QFile::remove(script);
        AnswerDialogsWith(script);
        // The mask belongs to the whole process, so it is fixed for this save and put back. With
        // 022 a program file of mode 777 becomes 755, which the check below expects. The variable
        // hides the function's name, hence the leading colons.
        const mode_t umask = ::umask(022);
        form_->mnSaveSettings1->trigger();
        ::umask(umask);
        QCOMPARE(errors_, QStringList());
        QVERIFY(answered_ && answered_ != form_->SaveDialog1);
        // Qt reports the owner's rights twice, as Owner and as User, when the program runs as the
        // file's owner, so mode 755 needs both sets.
        QCOMPARE(QFileInfo(script).permissions(),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                     QFile::WriteUser | QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup |
                     QFile::ReadOther | QFile::ExeOther);
        // The expected script is built from the row, not from the window, so a control that is
        // read wrongly shows up here.
        QCOMPARE(ReadFile(script),
                 QByteArray::fromStdString(SettingsScript(row.Options(), row.editor, row.locale)));

        Disturb(row);
        // Makes sure that something did change; otherwise a load that does nothing would pass.
        QVERIFY(!(State() == saved));
        form_->mnLoadSettings1->trigger();
        QCOMPARE(errors_, QStringList());
        QVERIFY(answered_ && answered_ != form_->OpenDialog1);
        // Checked before the tick: the load itself has to set the flags, not leave them to the
        // timer.
        QCOMPARE(form_->OperationState().OperationFlags(), saved.flags);
        // At the next tick, as after the user's edits, the filters' flag
        // follows the boxes and their stripe shows it.
        form_->Timer1Timer();
        const WindowState loaded = State();
        QVERIFY2(loaded == saved,
                 qPrintable("saved  " + Describe(saved) + "\nloaded " + Describe(loaded)));

        // Load then save gives the same script, byte for byte.
        const QString again = dir_.filePath("again.sh");
        AnswerDialogsWith(again);
        form_->mnSaveSettings1->trigger();
        QCOMPARE(ReadFile(again), ReadFile(script));
    }

    // The script, run by /bin/sh over the saved editor text, writes what
    // Process and then Apply leave in the editor.
    void savedScriptDoesWhatProcessAndApplyDo_data() { RowsData(); }
    void savedScriptDoesWhatProcessAndApplyDo() {
        QFETCH(SettingsRow, row);
        qputenv("LC_ALL", testing_rows::LocaleNameOf(row.locale));
        form_ = MakeForm(row.editor);
        // The constant holds Windows-1252 bytes, where 0xE9 alone is a letter. A UTF-8 editor
        // needs the same characters as UTF-8, so they are converted first.
        std::string text = kText;
        if (row.editor == kUtf8Encoding)
            text = CodePage::Of({1252}).ToUtf8(text);
        form_->Memo1->SetBytes(text);
        SetWindow(row);
        const QString saved = dir_.filePath("saved.txt");
        const QString script = dir_.filePath("clean.sh");
        const QString out = dir_.filePath("out.txt");
        // Saved before Process changes the editor, so the shell starts from the same text.
        form_->SaveEditorFile(saved);
        AnswerDialogsWith(script);
        form_->mnSaveSettings1->trigger();
        QCOMPARE(errors_, QStringList());

        QProcess shell;
        shell.setStandardOutputFile(out);
        shell.start("/bin/sh", {script, saved});
        // False also when the shell could not start. The limit of 60 seconds keeps a script that
        // hangs from blocking the run.
        QVERIFY(shell.waitForFinished(60000));
        QVERIFY2(shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0,
                 shell.readAllStandardError());

        // Read before the press, so that what is applied afterwards is the stage as it was when
        // the script was saved.
        const TSortFilterOptions stage = form_->SortFilterSettings();
        form_->btn1Click();
        // With nothing active in the stage, the editor keeps exactly what Process left.
        if (stage.AnyActive())
            Apply(stage);
        QCOMPARE(errors_, QStringList());
        // Tied to the row by its name, so renaming that row would turn the expected failure into a
        // real one. Abort ends the test at that comparison; should it pass, Qt Test reports an
        // unexpected pass.
        QEXPECT_FAIL("Nothing", "Process with no operation on keeps the editor's line breaks",
                     Abort);
        QCOMPARE(ReadFile(out), QByteArray::fromStdString(form_->Memo1->Bytes()));
    }

    // The window shows the values of a script saved for another encoding as
    // the same characters, where it has them.
    void loadsAScriptOfAnotherEncoding() {
        qputenv("LC_ALL", "C");
        form_ = MakeForm(kUtf8Encoding);
        const QString script = dir_.filePath("other.sh");
        // The shell's printf turns octal escapes into bytes: \317\360\350 is CF F0 E8, three
        // Cyrillic letters in Windows-1251. The field must show those letters, which are D0 9F D1
        // 80 D0 B8 in UTF-8.
        WriteFile(script, "exec tarvolin-cli --encoding windows-1251 --prefix "
                          "\"$(printf '\\317\\360\\350')\" --keep-matching "
                          "\"$(printf '\\342')\" \"$@\"\n");
        AnswerDialogsWith(script);
        form_->mnLoadSettings1->trigger();
        QCOMPARE(errors_, QStringList());
        QCOMPARE(form_->FlatEdit1->text(), QString::fromUtf8("\xd0\x9f\xd1\x80\xd0\xb8"));
        // The stage keeps its pattern in the editor's encoding: the script's byte E2 has become D0
        // B2. The text mode follows the editor as well, not the script.
        QCOMPARE(form_->SortFilterSettings().keepMatching, std::optional<std::string>("\xd0\xb2"));
        QCOMPARE(form_->SortFilterSettings().textMode, TextMode::Utf8);

        // Windows-1252 has no such letters.
        form_ = MakeForm(TextEncoding{1252});
        // The runner belongs to the form, so the new form needs its own.
        AnswerDialogsWith(script);
        const WindowState before = State();
        form_->mnLoadSettings1->trigger();
        QCOMPARE(errors_, QStringList{"The value of --prefix holds characters that windows-1252 "
                                      "text cannot hold."});
        // A load is all or nothing: with --prefix refused, the --keep-matching value must not have
        // arrived either.
        QVERIFY(State() == before);
    }

    void refusedScriptsLeaveTheWindowAsItWas_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("message"); // as the error box shows it, less a full stop
        const QByteArray head = "#!/bin/sh\n# settings\nexec tarvolin-cli \\\n  --strip \\\n";
        QTest::newRow("second command") << head + "  \"$@\"\nrm -f list.txt\n"
                                        << "bad.sh: line 6: a second command; a settings script "
                                           "holds one command, exec tarvolin-cli and its options "
                                           "(an empty line or a comment among them ends it)";
        QTest::newRow("semicolon") << head + "  --lf; rm -f list.txt\n"
                                   << "bad.sh: line 5: ';' begins another command; a settings "
                                      "script holds one command";
        QTest::newRow("backquotes") << head + "  --prefix `id` \"$@\"\n"
                                    << "bad.sh: line 5: backquotes run a command; a settings "
                                       "script runs tarvolin-cli alone";
        QTest::newRow("variable") << head + "  --prefix $HOME \"$@\"\n"
                                  << "bad.sh: line 5: '$HOME' is expanded by the shell; a "
                                     "settings script holds no variables or commands, only its "
                                     "values in single quotes";
        QTest::newRow("unknown option") << head + "  --frobnicate \\\n  \"$@\"\n"
                                        << "bad.sh: line 5: unrecognised option '--frobnicate'";
        // A number followed by other characters is refused whole; "2x" is not read as 2.
        QTest::newRow("bad number") << head + "  --delete-end 2x \\\n  \"$@\"\n"
                                    << "bad.sh: line 5: --delete-end: '2x' is not a valid "
                                       "integer value";
        QTest::newRow("bad seed") << head + "  --sort random --seed -1 \"$@\"\n"
                                  << "bad.sh: line 5: --seed takes a whole number from 0 to "
                                     "18446744073709551615, not '-1'";
        QTest::newRow("invalid pattern")
            << head + "  --keep-matching '(a' \"$@\"\n"
            << "bad.sh: line 5: --keep-matching: invalid regular expression at offset 2: missing "
               "closing parenthesis";
    }
    void refusedScriptsLeaveTheWindowAsItWas() {
        QFETCH(QByteArray, script);
        QFETCH(QString, message);
        qputenv("LC_ALL", "C");
        form_ = MakeForm();
        form_->Memo1->SetBytes(kText);
        // Starts from a row's settings instead of a fresh form, so a load that resets controls
        // before it refuses shows wherever the row differs from the defaults.
        SetWindow(testing_rows::SettingsRows()[1]);
        const WindowState before = State();
        const QString path = dir_.filePath("bad.sh");
        WriteFile(path, script);
        AnswerDialogsWith(path);
        form_->mnLoadSettings1->trigger();
        // Exactly one message is allowed, so a script refused twice over fails as well.
        QCOMPARE(errors_, QStringList{TForm1::ErrorBoxText(message)});
        const WindowState after = State();
        QVERIFY2(after == before,
                 qPrintable("before " + Describe(before) + "\nafter  " + Describe(after)));
    }

    void missingScriptShowsTheFileError() {
        form_ = MakeForm();
        // No test writes a file of this name, so opening it has to fail.
        const QString path = dir_.filePath("missing.sh");
        AnswerDialogsWith(path);
        const WindowState before = State();
        form_->mnLoadSettings1->trigger();
        QCOMPARE(
            errors_,
            QStringList{QString("Cannot open file \"%1\". No such file or directory.").arg(path)});
        QVERIFY(State() == before);
    }
};

// Qt Test calls initTestCase once before the first test, and cleanup after each test and each data
// row, also when it failed.
QTEST_MAIN(SettingsScriptTest)
#include "SettingsScriptTest.moc"
