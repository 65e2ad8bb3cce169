// Request bodies, poll reading, failure text, the text of a multi-line box and the
// window's file dialogs.

#include "platform/widgets/box_text.h"
#include "modes/chat_request.h"
#include "modes/file_dialogs.h"
#include "modes/local_input.h"
#include "modes/poll_state.h"
#include "replicate/text_tools.h"
#include "user_actions.h"

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace larkspan;
using larkspan::test::ConfirmName;
using larkspan::test::OnNextModal;

// Lets a data column carry a JobKind, since QtTest keeps row values as QVariant. The macro
// specialises a Qt template, so it has to stay at global scope, outside both namespaces.
Q_DECLARE_METATYPE(larkspan::JobKind)

namespace {

const QString kBase = QStringLiteral("https://api.example.test");
const QString kPreset =
    QStringLiteral("https://api.example.test/v1/models/meta/meta-llama-3-8b/predictions");
const QString kVersion =
    QStringLiteral("ac732df83cea7fff18b8472768c88ad041fa750ff7682a21affe81863cbe77e4");

// A file that can't be opened reads as empty, so a caller can't tell the two apart. The one use
// compares with "old", which fails in either case.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// QtTest runs each private slot as a test, and a slot ending in _data fills the rows for the slot
// named before that suffix. Rename such a pair together, or the test runs without its rows.
class ModesTest : public QObject {
    Q_OBJECT

private slots:
    void chatRequest_data();
    void chatRequest();
    void parsePoll_data();
    void parsePoll();
    void failureTextTurnsEscapedLineBreaksIntoLineBreaks_data();
    void failureTextTurnsEscapedLineBreaksIntoLineBreaks();
    void failureTextIsBoundedForDisplay_data();
    void failureTextIsBoundedForDisplay();
    void boxTextSeparatesLinesWithCrLf();
    void nameFilters_data();
    void nameFilters();
    void saveDialogAsksBeforeOverwritingAndRemembersThePath();
    void saveDialogCancelledKeepsTheLastPath();
    void folderChooser();
    void localInputPath_data();
    void localInputPath();
};

// The values of a row are matched to the columns by position, so each row must stream model,
// prompt, temperature, token limit, endpoint and body in this order.
void ModesTest::chatRequest_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("temperature");
    QTest::addColumn<int>("maxTokens");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("body");

    // Here the model is itself the address to post to: it comes back unchanged as the endpoint and
    // is absent from the body. The limit is named max_new_tokens, while the version shape below
    // names it max_length and posts to the base address plus /v1/predictions.
    QTest::newRow("endpoint address: shape A")
        << kPreset << QStringLiteral("Hello") << QStringLiteral("0.75") << 1000 << kPreset
        << QStringLiteral("{\"input\": {\"top_k\": 0, \"top_p\": 0.9, \"prompt\": \"Hello\", "
                          "\"temperature\": 0.75, \"length_penalty\": 1, \"max_new_tokens\": "
                          "1000, \"prompt_template\": \"{prompt}\", \"presence_penalty\": 1.15}}");
    QTest::newRow("version id: shape B")
        << kVersion << QStringLiteral("Hello") << QStringLiteral("0.1") << 1000
        << kBase + QStringLiteral("/v1/predictions")
        << QStringLiteral("{\"version\": \"") + kVersion +
               QStringLiteral("\", \"input\": {\"prompt\": \"Hello\", \"temperature\": 0.1, "
                              "\"max_length\": 1000}}");
    const QString capitals = QStringLiteral("HTTPS://api.example.test/v1/models/a/b/predictions");
    QTest::newRow("scheme in capitals is a version id")
        << capitals << QStringLiteral("Hi") << QStringLiteral("1") << 1
        << kBase + QStringLiteral("/v1/predictions")
        << QStringLiteral("{\"version\": \"") + capitals +
               QStringLiteral("\", \"input\": {\"prompt\": \"Hi\", \"temperature\": 1, "
                              "\"max_length\": 1}}");
    QTest::newRow("http is not an endpoint either")
        << QStringLiteral("http://x") << QStringLiteral("Hi") << QStringLiteral("1") << 16384
        << kBase + QStringLiteral("/v1/predictions")
        << QStringLiteral("{\"version\": \"http://x\", \"input\": {\"prompt\": \"Hi\", "
                          "\"temperature\": 1, \"max_length\": 16384}}");
    // The prompt holds C:\temp, then a real tab, then ok. In the body the backslash is doubled and
    // the tab becomes the two characters \t, giving C:\\temp\tok. The CR and LF are likewise
    // escaped one by one, not merged.
    QTest::newRow("two lines, quotes, backslash, tab")
        << kPreset << QStringLiteral("say \"hi\"\r\nC:\\temp\tok") << QStringLiteral("0.5") << 16384
        << kPreset
        << QStringLiteral("{\"input\": {\"top_k\": 0, \"top_p\": 0.9, \"prompt\": \"say "
                          "\\\"hi\\\"\\r\\nC:\\\\temp\\tok\", \"temperature\": 0.5, "
                          "\"length_penalty\": 1, \"max_new_tokens\": 16384, "
                          "\"prompt_template\": \"{prompt}\", \"presence_penalty\": 1.15}}");
    QTest::newRow("temperature inserted as typed, even when not a number")
        << kVersion << QStringLiteral("\u00e9t\u00e9 / \u20ac") << QStringLiteral("0,5") << 7
        << kBase + QStringLiteral("/v1/predictions")
        << QStringLiteral("{\"version\": \"") + kVersion +
               QStringLiteral("\", \"input\": {\"prompt\": \"\u00e9t\u00e9 / \u20ac\", "
                              "\"temperature\": 0,5, \"max_length\": 7}}");
}

void ModesTest::chatRequest() {
    QFETCH(QString, model);
    QFETCH(QString, prompt);
    QFETCH(QString, temperature);
    QFETCH(int, maxTokens);
    QFETCH(QString, endpoint);
    QFETCH(QString, body);
    // The body is compared as text, not as parsed JSON, so member order and the blanks after
    // colons and commas are part of what is fixed here.
    const PredictionRequest request = ChatRequest(model, prompt, temperature, maxTokens, kBase);
    QCOMPARE(request.endpoint, endpoint);
    QCOMPARE(request.body, body);
}

void ModesTest::parsePoll_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<JobKind>("kind");
    QTest::addColumn<bool>("hasStatus");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("output");

    const auto row = [](const char* name, const char* raw, JobKind kind, bool has,
                        const char* status, const QString& output) {
        QTest::newRow(name) << QString::fromUtf8(raw) << kind << has << QString::fromUtf8(status)
                            << output;
    };
    row("chat: no output yet", R"({"status": "starting", "output": null})", JobKind::Chat, true,
        "starting", QString());
    row("chat: tokens joined", R"({"status": "processing", "output": ["Hel", "lo"]})",
        JobKind::Chat, true, "processing", QStringLiteral("Hello"));
    // Strings lose their quotes, and numbers keep their spelling, so 1.50 does not become 1.5. The
    // words true, false and null are added as text, while the nested object and array add nothing:
    // a, 1.50, true, false, null and "\n b" are joined without separators.
    row("chat: element kinds",
        R"({"status":"processing","output":["a",1.50,true,false,null,{"x":"y"},["z"],"\n b"]})",
        JobKind::Chat, true, "processing", QStringLiteral("a1.50truefalsenull\n b"));
    row("chat: a token's leading U+FEFF kept",
        R"({"status":"processing","output":["\ufeffHello"]})", JobKind::Chat, true, "processing",
        QStringLiteral("\uFEFFHello"));
    row("chat: output missing", R"({"status": "processing"})", JobKind::Chat, true, "processing",
        QString());
    // Chat reads only an array. A plain string leaves the output empty, yet the status still
    // counts.
    row("chat: output a string", R"({"status": "succeeded", "output": "Hello"})", JobKind::Chat,
        true, "succeeded", QString());
    row("status keeps its case", R"({"status": "Succeeded", "output": ["x"]})", JobKind::Chat, true,
        "Succeeded", QStringLiteral("x"));
    // A numeric status is accepted as its text, in contrast to the object further down, which
    // makes the whole poll count as having no status.
    row("status a number", R"({"status": 7})", JobKind::Chat, true, "7", QString());
    row("image: one address",
        R"({"status": "succeeded", "output": ["https://h/files/p/out-0.png"]})", JobKind::Image,
        true, "succeeded", QStringLiteral("https://h/files/p/out-0.png"));
    // Image output goes through the same joining as chat tokens, with nothing put between the
    // addresses.
    row("image: two addresses joined",
        R"({"status": "succeeded", "output": ["https://a", "https://b"]})", JobKind::Image, true,
        "succeeded", QStringLiteral("https://ahttps://b"));
    // The \n is an escape inside the JSON string, so trimming has to happen after decoding. An
    // image edit takes a string only; the next row shows an array giving nothing.
    row("imageedit: trimmed string", R"({"status": "succeeded", "output": " https://h/e.png\n"})",
        JobKind::ImageEdit, true, "succeeded", QStringLiteral("https://h/e.png"));
    row("imageedit: array gives nothing",
        R"({"status": "succeeded", "output": ["https://h/e.png"]})", JobKind::ImageEdit, true,
        "succeeded", QString());
    // Audio accepts two forms, an object with audio_out or a bare string. The blanks around the
    // address are trimmed, and other members such as prompt_npz are ignored.
    row("audio: audio_out of an object",
        R"({"status": "succeeded", "output": {"audio_out": " https://h/a.wav ", "prompt_npz": "x"}})",
        JobKind::Audio, true, "succeeded", QStringLiteral("https://h/a.wav"));
    row("audio: address string", R"({"status": "succeeded", "output": "https://h/c.wav"})",
        JobKind::Audio, true, "succeeded", QStringLiteral("https://h/c.wav"));
    row("audio: object without audio_out", R"({"status": "succeeded", "output": {"x": "y"}})",
        JobKind::Audio, true, "succeeded", QString());
    row("video: array gives nothing", R"({"status": "succeeded", "output": ["https://h/v.mp4"]})",
        JobKind::Video, true, "succeeded", QString());
    row("video: null output", R"({"status": "succeeded", "output": null})", JobKind::Video, true,
        "succeeded", QString());
    // From here on the rows have no usable status. Their status and output columns are
    // placeholders, since parsePoll() doesn't compare them.
    row("not JSON: a proxy's page", "<html>Bad Gateway</html>", JobKind::Chat, false, "",
        QString());
    row("fetch failure marker", "!!!ERROR!!!", JobKind::Chat, false, "", QString());
    row("a JSON array", R"([{"status": "succeeded"}])", JobKind::Chat, false, "", QString());
    row("status an object", R"({"status": {"a": 1}, "output": ["x"]})", JobKind::Chat, false, "",
        QString());
    row("no status: an error document", R"({"title": "Not found", "detail": "x"})", JobKind::Chat,
        false, "", QString());
}

void ModesTest::parsePoll() {
    QFETCH(QString, raw);
    QFETCH(JobKind, kind);
    QFETCH(bool, hasStatus);
    QFETCH(QString, status);
    QFETCH(QString, output);
    const PollState state = ParsePoll(raw, kind);
    QCOMPARE(state.hasStatus, hasStatus);
    // Without a status only hasStatus is fixed by this test; the other two fields are left open.
    if (hasStatus) {
        QCOMPARE(state.status, status);
        QCOMPARE(state.output, output);
    }
}

// The layout uses CR LF and one tab per level, whereas a break that comes from an escape inside a
// string becomes a lone CR. Keep the two apart when editing the expected texts.
void ModesTest::failureTextTurnsEscapedLineBreaksIntoLineBreaks_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("shown");
    // Both \n and \N count as a break. \N is no valid JSON escape, so the layout has to work on
    // text that a strict parser would refuse.
    QTest::newRow("backslash n between words")
        << QStringLiteral(R"({"status":"failed","error":"first line\nsecond\Nthird"})")
        << QStringLiteral("{\r\n\t\"status\": \"failed\",\r\n\t\"error\": "
                          "\"first line\rsecond\rthird\"\r\n}");
    // The raw text has two backslashes before new. The replacement looks only at the pair
    // "backslash, n", so the second backslash and the n turn into a CR: C:\\new is shown as C:\, a
    // break, then ew.
    QTest::newRow("escaped backslash before n")
        << QStringLiteral(R"({"error":"C:\\new"})")
        << QStringLiteral("{\r\n\t\"error\": \"C:\\\rew\"\r\n}");
    QTest::newRow("nested object")
        << QStringLiteral(R"({"status":"failed","output":null,"metrics":{"t":1.5}})")
        << QStringLiteral("{\r\n\t\"status\": \"failed\",\r\n\t\"output\": null,\r\n\t\"metrics\": "
                          "{\r\n\t\t\"t\": 1.5\r\n\t}\r\n}");
}

void ModesTest::failureTextTurnsEscapedLineBreaksIntoLineBreaks() {
    QFETCH(QString, raw);
    QFETCH(QString, shown);
    QCOMPARE(FailureText(raw), shown);
}

void ModesTest::failureTextIsBoundedForDisplay_data() {
    QTest::addColumn<QString>("raw");
    // QtTest checks a value's type against its column, so the bounds streamed below have to be
    // qsizetype as well.
    QTest::addColumn<qsizetype>("kept"); // characters of the laid-out text that stay
    // The x run alone already fills the bound, so with the braces and the member name around it
    // the laid-out text must be cut.
    const QString longError = QStringLiteral(R"({"error":")") + QString(kMaxShownTextSize, u'x') +
                              QStringLiteral(R"("})");
    QTest::newRow("at the bound: whole") << QString(kMaxShownTextSize, u'x') << kMaxShownTextSize;
    QTest::newRow("long error text") << longError << kMaxShownTextSize;
    // Laid out level by level this would grow with the square of the depth.
    QTest::newRow("a million levels")
        << QString(1000000, u'[') + QString(1000000, u']') << kMaxShownTextSize;
    // The face takes two UTF-16 units, which makes the text one unit longer than the bound.
    // Cutting exactly at the bound would keep half of the pair, so one unit less is kept.
    QTest::newRow("surrogate pair across the bound stays whole")
        << QString(kMaxShownTextSize - 1, u'x') + QStringLiteral("\U0001F600")
        << kMaxShownTextSize - 1;
}

void ModesTest::failureTextIsBoundedForDisplay() {
    QFETCH(QString, raw);
    QFETCH(qsizetype, kept);
    const QString shown = FailureText(raw);
    // The full layout serves as the reference: the shown text must be a prefix of it, not a
    // different layout made for long input.
    const QString whole = JsonPrettyPrint(raw);
    QCOMPARE(shown.left(kept), whole.left(kept));
    // Text that fits, including text exactly at the bound, is shown without a note. In that case
    // kept says nothing about the length.
    if (whole.size() <= kMaxShownTextSize) {
        QCOMPARE(shown, whole);
        return;
    }
    // The 2 is the CR LF between the kept text and the note. The note comes on top of the bound,
    // so a shortened text can be longer than kMaxShownTextSize.
    QCOMPARE(shown.size(), kept + 2 + kShortenedNote.size());
    QVERIFY(shown.endsWith(QStringLiteral("\r\n") + kShortenedNote));
}

void ModesTest::boxTextSeparatesLinesWithCrLf() {
    QPlainTextEdit box;
    box.show();
    // Key events go to the box only sensibly once its window is up, so wait for it before setting
    // the focus and typing.
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.setFocus();
    QTest::keyClicks(&box, QStringLiteral("one"));
    QTest::keyClick(&box, Qt::Key_Return);
    QTest::keyClicks(&box, QStringLiteral("two"));
    QTest::keyClick(&box, Qt::Key_Return, Qt::ShiftModifier); // a line break inside the block
    // QPlainTextEdit::toPlainText() turns a no-break space into an ordinary one. Expecting U+00A0
    // back keeps BoxText() from being reduced to that call.
    QTest::keyClicks(&box, QStringLiteral("three\u00a0four"));
    QCOMPARE(BoxText(&box), QStringLiteral("one\r\ntwo\r\nthree\u00a0four"));

    box.setPlainText(QString());
    QCOMPARE(BoxText(&box), QString());
    // Mixed input: a CR LF pair counts as one break, not two, and the lone LF at the end comes out
    // as CR LF. The blank line and the final break are both kept.
    box.setPlainText(QStringLiteral("a\r\n\r\nb\n"));
    QCOMPARE(BoxText(&box), QStringLiteral("a\r\n\r\nb\r\n"));
}

// A filter is a list of label and pattern pairs, all separated by "|". Each pair becomes one Qt
// name filter.
void ModesTest::nameFilters_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");
    // The pattern *.* becomes *, because Qt would match *.* only against names that contain a dot.
    // The bracketed part of the label is replaced, not followed by a second one.
    QTest::newRow("any file") << QStringLiteral("Any File (*.*)|*.*")
                              << QStringList{QStringLiteral("Any File (*)")};
    QTest::newRow("wav") << QStringLiteral("Wav File (*.wav)|*.wav")
                         << QStringList{QStringLiteral("Wav File (*.wav)")};
    // Semicolons between patterns become blanks, as Qt expects, and a label without brackets gains
    // them.
    QTest::newRow("two pairs, several patterns")
        << QStringLiteral("Pictures|*.png;*.jpg|Any File (*.*)|*.*")
        << QStringList{QStringLiteral("Pictures (*.png *.jpg)"), QStringLiteral("Any File (*)")};
}

void ModesTest::nameFilters() {
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    QCOMPARE(NameFiltersFromPairs(filter), expected);
}

void ModesTest::saveDialogAsksBeforeOverwritingAndRemembersThePath() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString existing = dir.filePath(QStringLiteral("answer.txt"));
    {
        // The inner block ends the life of the QFile, which closes it and writes "old" out before
        // the dialogs and ReadAll() look at the file.
        QFile file(existing);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    QWidget owner;
    FileDialog dialog(FileDialog::Kind::Save, &owner);
    dialog.SetDefaultExt(QStringLiteral("txt"));
    dialog.SetFilter(QStringLiteral("Any File (*.*)|*.*"));

    // A new name without extension gets the default one.
    OnNextModal<QFileDialog>([&](QFileDialog* shown) {
        QCOMPARE(shown->nameFilters(), QStringList{QStringLiteral("Any File (*)")});
        shown->setDirectory(dir.path());
        ConfirmName(shown, QStringLiteral("fresh"));
    });
    QVERIFY(dialog.Execute());
    QCOMPARE(dialog.FileName(), dir.filePath(QStringLiteral("fresh.txt")));

    // The next use proposes that path; an existing name is confirmed first. "No" keeps
    // the dialog open; the person then cancels.
    bool asked = false;
    // Each handler is set up before Execute(), which returns only once the dialog is done. What
    // the handlers capture by reference lives in this test and so outlasts the call.
    OnNextModal<QFileDialog>([&](QFileDialog* shown) {
        QCOMPARE(shown->directory().absolutePath(), QDir(dir.path()).absolutePath());
        // fileNameEdit is the name of the line edit inside Qt's own dialog. A native platform
        // dialog has no such child, so this check depends on the Qt one being used.
        auto* field = shown->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QCOMPARE(field->text(), QStringLiteral("fresh.txt"));
        // Set up before ConfirmName(), since confirming an existing name is what brings up the
        // question. The dialog pointer is captured by value, as it is a parameter of the enclosing
        // handler.
        OnNextModal<QMessageBox>([&, shown](QMessageBox* box) {
            asked = true;
            box->button(QMessageBox::No)->click();
            // Delayed so that the message box can close and the file dialog, still open after
            // "No", is the one rejected. With the dialog as context the timer is dropped if the
            // dialog goes first.
            QTimer::singleShot(50, shown, &QDialog::reject);
        });
        ConfirmName(shown, existing);
    });
    QVERIFY(!dialog.Execute());
    QVERIFY(asked);
    // The refused name leaves no trace: the path is still the one from the last accepted run.
    QCOMPARE(dialog.FileName(), dir.filePath(QStringLiteral("fresh.txt")));

    // Answering "Yes" chooses the existing file.
    OnNextModal<QFileDialog>([&](QFileDialog* shown) {
        OnNextModal<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
        ConfirmName(shown, existing);
    });
    QVERIFY(dialog.Execute());
    QCOMPARE(dialog.FileName(), existing);
    QCOMPARE(ReadAll(existing), QByteArray("old")); // choosing writes nothing
}

// The dialog here is of Kind::Open and has never been accepted, so the path that has to survive
// the cancel is the empty one.
void ModesTest::saveDialogCancelledKeepsTheLastPath() {
    QWidget owner;
    FileDialog dialog(FileDialog::Kind::Open, &owner);
    OnNextModal<QFileDialog>([](QFileDialog* shown) {
        QCOMPARE(shown->acceptMode(), QFileDialog::AcceptOpen);
        shown->reject();
    });
    QVERIFY(!dialog.Execute());
    QCOMPARE(dialog.FileName(), QString());
}

void ModesTest::folderChooser() {
    QTemporaryDir dir;
    // The folder is created first because a dialog in Directory mode accepts only a folder that
    // exists.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("logs")));
    const QString logs = dir.filePath(QStringLiteral("logs"));
    QWidget owner;

    OnNextModal<QFileDialog>([&](QFileDialog* shown) {
        QCOMPARE(shown->objectName(), QLatin1String(kFolderChooserName));
        QCOMPARE(shown->windowTitle(), QStringLiteral("Select folder:"));
        QCOMPARE(shown->labelText(QFileDialog::Accept), QStringLiteral("Select"));
        QCOMPARE(shown->fileMode(), QFileDialog::Directory);
        // The second argument of ChooseFolder() is the folder the dialog starts in, not a default
        // result.
        QCOMPARE(shown->directory().absolutePath(), QDir(dir.path()).absolutePath());
        ConfirmName(shown, logs);
    });
    QCOMPARE(ChooseFolder(&owner, dir.path()), std::optional<QString>(logs));

    OnNextModal<QFileDialog>([](QFileDialog* shown) { shown->reject(); });
    // Cancelling gives no value at all, rather than the starting folder, so a caller can tell the
    // two cases apart.
    QCOMPARE(ChooseFolder(&owner, logs), std::nullopt);
}

// An empty path means the text names no local file. Plain literals work in these rows because
// QtTest stores a const char* as a QString.
void ModesTest::localInputPath_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("path");
    QTest::newRow("absolute path, blanks around") << " /home/me/cat.png\t"
                                                  << "/home/me/cat.png";
    QTest::newRow("file: address, escaped blank") << "file:///home/me/my%20cat.png"
                                                  << "/home/me/my cat.png";
    QTest::newRow("file: address in capitals") << "FILE:///tmp/a.wav"
                                               << "/tmp/a.wav";
    QTest::newRow("web address") << "https://example.org/cat.png"
                                 << "";
    // A relative name is refused instead of being resolved against the working directory.
    QTest::newRow("relative name") << "cat.png"
                                   << "";
    QTest::newRow("blanks") << "   "
                            << "";
}

void ModesTest::localInputPath() {
    QFETCH(QString, text);
    QFETCH(QString, path);
    QCOMPARE(LocalInputPath(text), path);
}

// Makes a main() with a QApplication, which the widgets and dialogs above need. The .moc include
// follows because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(ModesTest)
#include "tst_modes.moc"
