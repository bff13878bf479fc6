#include "MemoEditor.h"

#include "LineText.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>

#include <algorithm>
#include <iterator>
#include <stdexcept>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tarvolin {

namespace {

const QColor kEditorBackground{250, 255, 250};
const QString kEditorBytesFormat = "application/x-tarvolin-editor-bytes";
constexpr int kEditorFontPixels = 13;

// Scintilla wants colours as 0xBBGGRR.
long ScintillaColour(const QColor& colour) {
    return colour.red() | (colour.green() << 8) | (colour.blue() << 16);
}

} // namespace

MemoEditor::MemoEditor(QWidget* parent, const CodePage& codePage)
    : QsciScintillaBase(parent), codePage_(codePage) {
    UseFreshDocument();
    SendScintilla(SCI_SETPASTECONVERTENDINGS, 1UL);
    SendScintilla(SCI_SETWRAPMODE, static_cast<unsigned long>(SC_WRAP_NONE));
    SendScintilla(SCI_SETHSCROLLBAR, 0UL);
    SendScintilla(SCI_SETVSCROLLBAR, 1UL);
    for (unsigned long margin = 0; margin < 5; ++margin)
        SendScintilla(SCI_SETMARGINWIDTHN, margin, 0L);
    SendScintilla(SCI_SETMARGINLEFT, 0UL, 1L);
    SendScintilla(SCI_SETMARGINRIGHT, 0UL, 1L);
    SendScintilla(SCI_SETMULTIPLESELECTION, 0UL);
    SendScintilla(SCI_SETMOUSESELECTIONRECTANGULARSWITCH, 0UL);
    SendScintilla(SCI_USEPOPUP, static_cast<unsigned long>(SC_POPUP_NEVER));
    SendScintilla(SCI_SETLAYOUTCACHE, static_cast<unsigned long>(SC_CACHE_PAGE));
    setFrameStyle(QFrame::NoFrame);
    setContextMenuPolicy(Qt::NoContextMenu);

    // Font sizes are pixels; Scintilla takes hundredths of points.
    const int dpi = logicalDpiY() > 0 ? logicalDpiY() : 96;
    SendScintilla(SCI_STYLESETFONT, static_cast<uintptr_t>(STYLE_DEFAULT), "Courier New");
    SendScintilla(SCI_STYLESETSIZEFRACTIONAL, static_cast<unsigned long>(STYLE_DEFAULT),
                  static_cast<long>(kEditorFontPixels * 72 * 100 / dpi));
    SendScintilla(SCI_STYLESETFORE, static_cast<unsigned long>(STYLE_DEFAULT), 0L);
    SendScintilla(SCI_STYLESETBACK, static_cast<unsigned long>(STYLE_DEFAULT),
                  ScintillaColour(kEditorBackground));
    SendScintilla(SCI_STYLECLEARALL);
    SendScintilla(SCI_SETSELFORE, 1UL, ScintillaColour(palette().color(QPalette::HighlightedText)));
    SendScintilla(SCI_SETSELBACK, 1UL, ScintillaColour(palette().color(QPalette::Highlight)));
    SendScintilla(SCI_SETCARETFORE, 0UL, 0L);
    UsePlainEditKeys();

    connect(this, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char* text, int length, int, int, int, int, int,
                   int) { OnModified(position, type, text, length); });
}

namespace {

// The keys of a plain multi-line edit, each a Scintilla command. Scintilla
// brings others a plain edit has not: duplicating, swapping and deleting
// lines, changing case, zoom, overwrite, rectangular selection, scrolling
// without the caret, and its own undo and clipboard keys (the window's menu
// has those).
struct PlainEditKey {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    unsigned int command;
};
constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;
using Sci = QsciScintillaBase;
constexpr PlainEditKey kPlainEditKeys[] = {
    {Qt::Key_Left, kNone, Sci::SCI_CHARLEFT},
    {Qt::Key_Left, kShift, Sci::SCI_CHARLEFTEXTEND},
    {Qt::Key_Left, kCtrl, Sci::SCI_WORDLEFT},
    {Qt::Key_Left, kCtrlShift, Sci::SCI_WORDLEFTEXTEND},
    {Qt::Key_Right, kNone, Sci::SCI_CHARRIGHT},
    {Qt::Key_Right, kShift, Sci::SCI_CHARRIGHTEXTEND},
    {Qt::Key_Right, kCtrl, Sci::SCI_WORDRIGHT},
    {Qt::Key_Right, kCtrlShift, Sci::SCI_WORDRIGHTEXTEND},
    {Qt::Key_Up, kNone, Sci::SCI_LINEUP},
    {Qt::Key_Up, kShift, Sci::SCI_LINEUPEXTEND},
    {Qt::Key_Down, kNone, Sci::SCI_LINEDOWN},
    {Qt::Key_Down, kShift, Sci::SCI_LINEDOWNEXTEND},
    {Qt::Key_Home, kNone, Sci::SCI_HOME},
    {Qt::Key_Home, kShift, Sci::SCI_HOMEEXTEND},
    {Qt::Key_Home, kCtrl, Sci::SCI_DOCUMENTSTART},
    {Qt::Key_Home, kCtrlShift, Sci::SCI_DOCUMENTSTARTEXTEND},
    {Qt::Key_End, kNone, Sci::SCI_LINEEND},
    {Qt::Key_End, kShift, Sci::SCI_LINEENDEXTEND},
    {Qt::Key_End, kCtrl, Sci::SCI_DOCUMENTEND},
    {Qt::Key_End, kCtrlShift, Sci::SCI_DOCUMENTENDEXTEND},
    {Qt::Key_PageUp, kNone, Sci::SCI_PAGEUP},
    {Qt::Key_PageUp, kShift, Sci::SCI_PAGEUPEXTEND},
    {Qt::Key_PageUp, kCtrl, Sci::SCI_PAGEUP},
    {Qt::Key_PageUp, kCtrlShift, Sci::SCI_PAGEUPEXTEND},
    {Qt::Key_PageDown, kNone, Sci::SCI_PAGEDOWN},
    {Qt::Key_PageDown, kShift, Sci::SCI_PAGEDOWNEXTEND},
    {Qt::Key_PageDown, kCtrl, Sci::SCI_PAGEDOWN},
    {Qt::Key_PageDown, kCtrlShift, Sci::SCI_PAGEDOWNEXTEND},
    {Qt::Key_Backspace, kNone, Sci::SCI_DELETEBACK},
    {Qt::Key_Backspace, kShift, Sci::SCI_DELETEBACK},
    {Qt::Key_Backspace, kCtrl, Sci::SCI_DELWORDLEFT},
    {Qt::Key_Delete, kNone, Sci::SCI_CLEAR},
    {Qt::Key_Delete, kCtrl, Sci::SCI_DELWORDRIGHT},
    {Qt::Key_Return, kNone, Sci::SCI_NEWLINE},
    {Qt::Key_Return, kShift, Sci::SCI_NEWLINE},
    {Qt::Key_Enter, kNone, Sci::SCI_NEWLINE},
    {Qt::Key_Enter, kShift, Sci::SCI_NEWLINE},
};

// The modifiers that make a key another one (the keypad's does not).
Qt::KeyboardModifiers CommandModifiers(const QKeyEvent& event) {
    return event.modifiers() &
           (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

int ScintillaKey(Qt::Key key) {
    switch (key) {
    case Qt::Key_Left:
        return Sci::SCK_LEFT;
    case Qt::Key_Right:
        return Sci::SCK_RIGHT;
    case Qt::Key_Up:
        return Sci::SCK_UP;
    case Qt::Key_Down:
        return Sci::SCK_DOWN;
    case Qt::Key_Home:
        return Sci::SCK_HOME;
    case Qt::Key_End:
        return Sci::SCK_END;
    case Qt::Key_PageUp:
        return Sci::SCK_PRIOR;
    case Qt::Key_PageDown:
        return Sci::SCK_NEXT;
    case Qt::Key_Backspace:
        return Sci::SCK_BACK;
    case Qt::Key_Delete:
        return Sci::SCK_DELETE;
    default:
        return Sci::SCK_RETURN; // Return and the keypad's Enter
    }
}

} // namespace

void MemoEditor::UsePlainEditKeys() {
    SendScintilla(SCI_CLEARALLCMDKEYS);
    for (const PlainEditKey& k : kPlainEditKeys) {
        const int modifiers = (k.modifiers & Qt::ShiftModifier ? SCMOD_SHIFT : 0) |
                              (k.modifiers & Qt::ControlModifier ? SCMOD_CTRL : 0);
        SendScintilla(SCI_ASSIGNCMDKEY,
                      static_cast<unsigned long>(ScintillaKey(k.key) | (modifiers << 16)),
                      static_cast<long>(k.command));
    }
}

void MemoEditor::keyPressEvent(QKeyEvent* event) {
    // Only the plain edit's keys and typing reach Scintilla: it would scroll
    // on other arrow keys, and type a key's text also with Ctrl held (Ctrl
    // and the keypad's + would type "+").
    const auto modifiers = CommandModifiers(*event);
    const bool command = std::any_of(
        std::begin(kPlainEditKeys), std::end(kPlainEditKeys),
        [&](const PlainEditKey& k) { return k.key == event->key() && k.modifiers == modifiers; });
    const bool typing = !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
                        !event->text().isEmpty() && event->text().front().isPrint();
    if (command || typing)
        QsciScintillaBase::keyPressEvent(event);
    else
        event->accept();
}

void MemoEditor::OnModified(int, int type, const char* text, int length) {
    if (!(type & SC_MOD_INSERTCHECK) || replacing_ || !text)
        return;
    const std::string_view inserted(text, static_cast<std::size_t>(length));
    bool replacedChars = false;
    std::string sane = codePage_.SanitizeUtf8(inserted, &replacedChars);
    const bool loneBreaks = !AllBreaksCrLf(sane);
    if (loneBreaks)
        sane = NormalizeLineBreaks(sane);
    if (replacedChars || loneBreaks)
        SendScintilla(SCI_CHANGEINSERTION, static_cast<uintptr_t>(sane.size()), sane.c_str());
}

const char* MemoEditor::TextPointer() const {
    return static_cast<const char*>(SendScintillaPtrResult(SCI_GETCHARACTERPOINTER));
}

std::string MemoEditor::Bytes() const {
    const std::size_t length = static_cast<std::size_t>(SendScintilla(SCI_GETLENGTH));
    std::string bytes;
    if (length == 0)
        return bytes;
    return codePage_.FromUtf8(std::string_view(TextPointer(), length));
}

} // namespace tarvolin

// Scintilla's interface for filling a document that no view shows: a text goes
// in several times faster than through a view, which keeps its line layout up
// to date piece by piece. QScintilla installs no header for it, so it is
// declared here as this Scintilla declares it, under its own name and outside
// any namespace (checks of the object's type go by that name).
class ILoader {
public:
    virtual int Release() = 0;
    virtual int AddData(const char* data, std::ptrdiff_t length) = 0;
    virtual void* ConvertToDocument() = 0;

protected:
    ~ILoader() = default;
};

namespace tarvolin {

using ScintillaLoader = ::ILoader;

namespace {

// Text goes to the loader in pieces of this size.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
// Code-page bytes are converted in pieces of this size: small enough that
// the buffer costs nothing beside the document.
constexpr std::size_t kConvertedPieceBytes = std::size_t{1} << 18;

} // namespace

// Room for two bytes more than the text: reading it whole (the character
// pointer) moves it into a new buffer unless more than one byte is free.
MemoEditor::DocumentBuilder::DocumentBuilder(const MemoEditor& editor, std::size_t utf8Bytes)
    : codePage_(editor.codePage_), loader_(reinterpret_cast<ScintillaLoader*>(editor.SendScintilla(
                                       SCI_CREATELOADER, static_cast<unsigned long>(utf8Bytes + 2),
                                       static_cast<long>(SC_DOCUMENTOPTION_STYLES_NONE)))) {
    if (!loader_)
        throw std::runtime_error(kCapacityMessage);
}

MemoEditor::DocumentBuilder::~DocumentBuilder() {
    if (loader_)
        loader_->Release();
}

void MemoEditor::DocumentBuilder::AddUtf8(std::string_view utf8) {
    if (loader_->AddData(utf8.data(), static_cast<std::ptrdiff_t>(utf8.size())) != SC_STATUS_OK)
        throw std::runtime_error(kCapacityMessage);
}

void MemoEditor::DocumentBuilder::Fill(std::string_view bytes,
                                       const std::function<void(std::size_t)>& onPiece) {
    std::string utf8;
    // A byte takes at most three bytes of UTF-8: room for any piece, once.
    if (!codePage_.IsUtf8())
        utf8.reserve(3 * std::min(bytes.size(), kConvertedPieceBytes));
    const std::size_t pieceBytes = codePage_.IsUtf8() ? kPieceBytes : kConvertedPieceBytes;
    for (std::size_t at = 0; at < bytes.size(); at += pieceBytes) {
        const std::string_view piece = bytes.substr(at, pieceBytes);
        if (codePage_.IsUtf8()) {
            AddUtf8(piece);
        } else {
            utf8.clear();
            codePage_.AppendUtf8(utf8, piece);
            AddUtf8(utf8);
        }
        if (onPiece)
            onPiece(piece.size());
    }
}

void* MemoEditor::DocumentBuilder::Finish() {
    void* const document = loader_->ConvertToDocument();
    loader_ = nullptr;
    return document;
}

std::unique_ptr<MemoEditor::DocumentBuilder> MemoEditor::NewDocument(std::string_view bytes) {
    // The document is made as large as the text from the start: growing it
    // would hold the text twice for a moment.
    std::unique_ptr<DocumentBuilder> builder(new DocumentBuilder(*this, codePage_.Utf8Size(bytes)));
    // Making a document makes this Scintilla forget which lines of the one it
    // shows are visible: the view would draw only its first line until it is
    // given a document again.
    ShowSameDocument();
    return builder;
}

void MemoEditor::ShowSameDocument() {
    const ViewState view = SaveView();
    const long document = SendScintilla(SCI_GETDOCPOINTER);
    // Held across the change, which lets go of the document it showed.
    SendScintilla(SCI_ADDREFDOCUMENT, 0UL, document);
    SendScintilla(SCI_SETDOCPOINTER, 0UL, document);
    SendScintilla(SCI_RELEASEDOCUMENT, 0UL, document);
    SendScintilla(SCI_SETSEL, static_cast<unsigned long>(view.anchor), view.caret);
    SendScintilla(SCI_SETFIRSTVISIBLELINE, static_cast<unsigned long>(view.firstLine));
    SendScintilla(SCI_SETXOFFSET, static_cast<unsigned long>(view.xOffset));
}

void MemoEditor::ShowDocument(DocumentBuilder& builder) {
    ShowDocument(builder.Finish());
}

void MemoEditor::ShowDocument(void* document) {
    ++documents_;
    replacing_ = true;
    const auto pointer = reinterpret_cast<long>(document);
    SendScintilla(SCI_SETDOCPOINTER, 0UL, pointer);
    // The view holds the only reference now.
    SendScintilla(SCI_RELEASEDOCUMENT, 0UL, pointer);
    // These belong to the document, not to the view.
    SendScintilla(SCI_SETCODEPAGE, static_cast<unsigned long>(SC_CP_UTF8));
    SendScintilla(SCI_SETEOLMODE, static_cast<unsigned long>(SC_EOL_CRLF));
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    SendScintilla(SCI_SETUNDOCOLLECTION, 1UL);
    SendScintilla(SCI_GOTOPOS, 0UL);
    replacing_ = false;
    emit textReplaced();
}

void MemoEditor::SetBytes(std::string_view bytes) {
    const auto builder = NewDocument(bytes);
    builder->Fill(bytes);
    ShowDocument(*builder);
}

std::string_view MemoEditor::Utf8Text() const {
    const auto length = static_cast<std::size_t>(SendScintilla(SCI_GETLENGTH));
    return length == 0 ? std::string_view() : std::string_view(TextPointer(), length);
}

MemoEditor::ViewState MemoEditor::SaveView() const {
    return {SendScintilla(SCI_GETANCHOR), SendScintilla(SCI_GETCURRENTPOS),
            SendScintilla(SCI_GETFIRSTVISIBLELINE), SendScintilla(SCI_GETXOFFSET), documents_};
}

void MemoEditor::RestoreView(const ViewState& view) {
    // A view that still shows its document is as it was.
    if (view.document == documents_)
        return;
    SendScintilla(SCI_SETSEL, static_cast<unsigned long>(view.anchor), view.caret);
    SendScintilla(SCI_SETFIRSTVISIBLELINE, static_cast<unsigned long>(view.firstLine));
    SendScintilla(SCI_SETXOFFSET, static_cast<unsigned long>(view.xOffset));
}

void MemoEditor::UseFreshDocument() {
    ++documents_;
    // A document without style bytes: there is no lexer, and it halves the
    // memory a large text takes.
    const long document = SendScintilla(SCI_CREATEDOCUMENT, 0UL, SC_DOCUMENTOPTION_STYLES_NONE);
    SendScintilla(SCI_SETDOCPOINTER, 0UL, document);
    SendScintilla(SCI_RELEASEDOCUMENT, 0UL, document);
    // These belong to the document, not to the view.
    SendScintilla(SCI_SETCODEPAGE, static_cast<unsigned long>(SC_CP_UTF8));
    SendScintilla(SCI_SETEOLMODE, static_cast<unsigned long>(SC_EOL_CRLF));
}

void MemoEditor::Clear() {
    UseFreshDocument();
    ReleaseFreedMemory();
}

void MemoEditor::ReleaseFreedMemory() {
#ifdef __GLIBC__
    // The allocator would keep the released text for itself after a large
    // load has raised its threshold for returning memory.
    malloc_trim(0);
#endif
}

std::size_t MemoEditor::LineCount() const {
    const long lines = SendScintilla(SCI_GETLINECOUNT);
    const long lastStart =
        SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(lines - 1));
    const bool lastEmpty = lastStart == SendScintilla(SCI_GETLENGTH);
    return static_cast<std::size_t>(lastEmpty ? lines - 1 : lines);
}

std::size_t MemoEditor::CharacterIndex(long position) const {
    // Made at first use rather than with the document: a run that fills the
    // editor then holds its other texts no longer.
    if (!(SendScintilla(SCI_GETLINECHARACTERINDEX) & SC_LINECHARACTERINDEX_UTF32))
        SendScintilla(SCI_ALLOCATELINECHARACTERINDEX,
                      static_cast<unsigned long>(SC_LINECHARACTERINDEX_UTF32));
    const long line = SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(position));
    const long lineStart = SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    const long lineIndex =
        SendScintilla(SCI_INDEXPOSITIONFROMLINE, static_cast<unsigned long>(line),
                      static_cast<long>(SC_LINECHARACTERINDEX_UTF32));
    // Inside its line the core counts, so that the status bar and the
    // operations agree on malformed bytes (Scintilla's own count of a part of
    // a line takes a noncharacter such as U+FFFE for three). The text is UTF-8
    // in either mode: a single-byte code page is held as UTF-8 of its characters.
    const auto length = static_cast<std::size_t>(position - lineStart);
    const auto* part = reinterpret_cast<const char*>(SendScintilla(
        SCI_GETRANGEPOINTER, static_cast<unsigned long>(lineStart), static_cast<long>(length)));
    return static_cast<std::size_t>(lineIndex) +
           (length == 0 ? 0 : CharCount(std::string_view(part, length), TextMode::Utf8));
}

std::size_t MemoEditor::SelectionLength() const {
    std::size_t total = 0;
    const long selections = SendScintilla(SCI_GETSELECTIONS);
    for (long i = 0; i < selections; ++i) {
        const long start = SendScintilla(SCI_GETSELECTIONNSTART, static_cast<unsigned long>(i));
        const long end = SendScintilla(SCI_GETSELECTIONNEND, static_cast<unsigned long>(i));
        if (end > start)
            total += CharacterIndex(end) - CharacterIndex(start);
    }
    return total;
}

bool MemoEditor::focusNextPrevChild(bool next) {
    // Tab moves on to the next control, as in a plain memo of the window.
    return QWidget::focusNextPrevChild(next);
}

QMimeData* MemoEditor::toMimeData(const QByteArray& text, bool rectangular) const {
    QMimeData* data = QsciScintillaBase::toMimeData(text, rectangular);
    data->setData(kEditorBytesFormat, text);
    return data;
}

QByteArray MemoEditor::fromMimeData(const QMimeData* source, bool& rectangular) const {
    QByteArray text = QsciScintillaBase::fromMimeData(source, rectangular);
    if (source->hasFormat(kEditorBytesFormat))
        text = source->data(kEditorBytesFormat);
    // Every way text comes in passes here; the menu's Paste asks first, so
    // that a refused paste leaves even the selection.
    if (!PasteFits(source)) {
        QMetaObject::invokeMethod(const_cast<MemoEditor*>(this), &MemoEditor::textRefused,
                                  Qt::QueuedConnection);
        return {};
    }
    return text;
}

std::size_t MemoEditor::ByteCount(long start, long end) const {
    // A single-byte code page is held as UTF-8 of its characters: one byte each.
    if (codePage_.IsUtf8())
        return static_cast<std::size_t>(end - start);
    return CharacterIndex(end) - CharacterIndex(start);
}

bool MemoEditor::PasteFits(const QMimeData* source) const {
    if (!source || capacity_ == SIZE_MAX)
        return true;
    bool rectangular = false;
    QByteArray text = QsciScintillaBase::fromMimeData(source, rectangular);
    if (source->hasFormat(kEditorBytesFormat))
        text = source->data(kEditorBytesFormat);
    const std::size_t inserted =
        NormalizeLineBreaks(codePage_.FromUtf8(std::string_view(
                                text.constData(), static_cast<std::size_t>(text.size()))))
            .size();
    std::size_t selected = 0;
    const long selections = SendScintilla(SCI_GETSELECTIONS);
    for (long i = 0; i < selections; ++i)
        selected += ByteCount(SendScintilla(SCI_GETSELECTIONNSTART, static_cast<unsigned long>(i)),
                              SendScintilla(SCI_GETSELECTIONNEND, static_cast<unsigned long>(i)));
    const std::size_t present = ByteCount(0, SendScintilla(SCI_GETLENGTH));
    return present - selected + inserted <= capacity_;
}

void MemoEditor::focusInEvent(QFocusEvent* event) {
    QsciScintillaBase::focusInEvent(event);
    emit entered();
}

} // namespace tarvolin
