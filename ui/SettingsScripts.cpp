// Settings saved as a script that runs tarvolin-cli, and loaded back into the
// panels and the applied sort and filter options: the editor menu's "Save
// settings as script..." and "Load settings from script...", and the
// settings the window starts with.
#include "CodePage.h"
#include "FileIO.h"
#include "FlatControls.h"
#include "MemoEditor.h"
#include "SettingsScript.h"
#include "SortFilterStage.h"
#include "Unit1.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSignalBlocker>

#include <stdexcept>
#include <vector>

namespace tarvolin {

namespace {

std::string FileName(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// A script gets the permission to run.
constexpr unsigned kScriptMode = 0755;

} // namespace

void TForm1::mnSaveSettings1Click() {
    if (!SaveScriptDialog1) {
        SaveScriptDialog1 = MakeSaveDialog(this);
        SaveScriptDialog1->setObjectName("SaveScriptDialog1");
    }
    StartDialogAt(*SaveScriptDialog1, lastScript_);
    if (const auto path = runFileDialog_(*SaveScriptDialog1))
        SaveSettingsScript(*path);
}

void TForm1::mnLoadSettings1Click() {
    if (!OpenScriptDialog1) {
        OpenScriptDialog1 = MakeOpenDialog(this);
        OpenScriptDialog1->setObjectName("OpenScriptDialog1");
    }
    StartDialogAt(*OpenScriptDialog1, lastScript_);
    if (const auto path = runFileDialog_(*OpenScriptDialog1))
        LoadSettingsScript(*path);
}

void TForm1::SaveSettingsScript(const QString& path) {
    TProcessOptions options = ReadOptions();
    options.active = operationState_->OperationFlags();
    options.sortFilter = sortFilterSettings_;
    // For the locale read now, as the shell that runs it reads it.
    const std::string script = SettingsScript(options, encoding_, UserEncoding());
    const std::string name = FileName(path);
    // Through a long run, as any save: a pipe may keep it waiting.
    const bool saved = RunLong("Save cancelled", 1, [&] {
        RunProgress* const progress = run_;
        RunApart([&] {
            SafeFileWriter writer(name, PlainWaiter(), kScriptMode);
            progress->StartStage(script.size());
            writer.Write(script);
            writer.Commit();
            progress->Advance(script.size());
        });
    });
    if (saved)
        lastScript_ = path;
}

void TForm1::LoadSettingsScript(const QString& path) {
    const std::string name = FileName(path);
    std::string script;
    const bool read = RunLong("Load cancelled", 1, [&] {
        RunProgress* const progress = run_;
        RunApart([&] {
            FileReader reader(name);
            progress->StartStage(0);
            script = reader.ReadAll(kMaxSettingsScriptBytes + 1);
        });
    });
    if (!read)
        return;
    const std::string shownName = QFileInfo(path).fileName().toStdString();
    if (script.size() > kMaxSettingsScriptBytes)
        throw SettingsError(shownName + ": too large for a settings script");
    SettingsBuilder builder;
    TakeSettingsScript(script, builder, shownName);
    LoadSettings(builder.Finish(UserEncoding()));
    lastScript_ = path;
}

void TForm1::LoadStartSettings(const RunSettings& settings) {
    RunShowingErrors([this, &settings] { LoadSettings(settings); });
}

void TForm1::LoadSettings(const RunSettings& settings) {
    const CodePage& from = CodePage::Of(settings.encoding.value_or(UserEncoding()));
    const CodePage& to = Memo1->Encoding();
    // A value as the window shows it, in Unicode; refused where the window's
    // encoding, or its fields, cannot hold it.
    const auto shown = [&](std::string_view option, const std::string& bytes) {
        const std::string utf8 = from.ToUtf8(bytes);
        const QString text = QString::fromStdString(utf8);
        bool lacking = false;
        to.SanitizeUtf8(utf8, &lacking);
        if (lacking || text.toStdString() != utf8)
            throw SettingsError("The value of --" + std::string(option) +
                                " holds characters that " + to.Encoding().Name() +
                                " text cannot hold");
        return text;
    };
    // A value of the stage, as bytes of the window's encoding.
    const auto bytes = [&](std::string_view option, const std::string& value) {
        return to.FromUtf8(shown(option, value).toStdString());
    };

    const TProcessOptions& o = settings.options;
    const auto& on = o.active;
    std::vector<std::pair<FlatEdit*, QString>> texts;
    const auto text = [&](FlatEdit* edit, std::string_view option, const std::string& value) {
        QString field = shown(option, value);
        if (field.size() > edit->maxLength())
            throw SettingsError("The value of --" + std::string(option) +
                                " is too long for its field");
        texts.emplace_back(edit, std::move(field));
    };
    if (on[okAffix])
        text(FlatEdit1, o.affixAtEnd ? "suffix" : "prefix", o.affixText);
    if (on[okDeleteChars])
        text(edt1, o.deleteFromEnd ? "delete-end" : "delete-start", o.deleteCountText);
    if (on[okReplace]) {
        text(edt2, "search", o.searchText);
        text(edt3, "replace-with", o.replaceText);
    }
    if (on[okCutAtChar])
        text(edt4, o.cutRemoveRight ? "field-before" : "field-after", o.cutSeparatorText);
    if (on[okDropIfContains])
        text(edt5, "drop-containing", o.dropText);

    TSortFilterOptions stage = o.sortFilter;
    stage.textMode = encoding_.Mode();
    for (auto [pattern, option] : {std::pair{&stage.substitutePattern, "substitute"},
                                   std::pair{&stage.keepMatching, "keep-matching"},
                                   std::pair{&stage.dropMatching, "drop-matching"}})
        if (*pattern)
            *pattern = bytes(option, **pattern);
    stage.substituteWith = bytes("with", stage.substituteWith);
    stage.keySeparator = bytes("key-separator", stage.keySeparator);
    // Patterns read in another encoding than the script's, which may make
    // them faulty, are refused here rather than at Apply.
    if (from.Number() != to.Number())
        StagePatterns patterns(stage);

    // Nothing fails from here on.
    operationState_->ResetOperations();
    for (auto& [edit, value] : texts)
        edit->setText(value);
    {
        // The lists' changes would activate their operations; only those of
        // the settings are.
        const QSignalBlocker blocks[] = {QSignalBlocker(cbb1), QSignalBlocker(cbb2),
                                         QSignalBlocker(cbb3), QSignalBlocker(cbb4),
                                         QSignalBlocker(cbb5)};
        if (on[okAffix])
            cbb3->setCurrentIndex(o.affixAtEnd ? 1 : 0);
        if (on[okDeleteChars])
            cbb1->setCurrentIndex(o.deleteFromEnd ? 1 : 0);
        if (on[okCutAtChar])
            cbb2->setCurrentIndex(o.cutRemoveRight ? 1 : 0);
        if (on[okConvertCase]) {
            cbb4->setCurrentIndex(static_cast<int>(o.caseTarget));
            cbb5->setCurrentIndex(o.caseLower ? 1 : 0);
        }
    }
    if (on[okLineFilters]) {
        fltchckbx4->setChecked(o.keepAlphaNumeric);
        fltchckbx2->setChecked(o.stripWhitespace);
        fltchckbx1->setChecked(o.removeEmpty);
        fltchckbx3->setChecked(o.removeDuplicates);
    }
    // The filters' flag follows their boxes at each tick; set now as well,
    // it agrees with them at once.
    for (int k = 0; k < kOperationCount; ++k)
        if (on[k])
            operationState_->ActivateOperation(static_cast<TOperationKind>(k));
    SetSortFilterSettings(stage);
}

} // namespace tarvolin
