/*
 * Searches the QML sources of the client for places where a text could be drawn as markup, by
 * regular expressions rather than by loading the views. offences() first blanks comments and
 * strings with blanked(), then looks for attached tool tips, for textFormat values and for object
 * declarations, whose own properties ownBody() cuts out. Blanking keeps offsets and line breaks,
 * so a position found in the blanked text gives the right line. check() tries this on small
 * sources with known results, and everyViewDrawsPlainText() runs it over the files on disk.
 */
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

// Controls whose `text` the style draws with a label that reads markup; they must bring their own
// contentItem (a PlainText). ComboBox also draws its entries through its delegate.
const QSet<QString> kLabelled{
    "Button",        "ToolButton",     "RoundButton",   "DelayButton", "MenuItem",     "MenuBarItem",
    "CheckBox",      "RadioButton",    "Switch",        "TabButton",   "ItemDelegate", "CheckDelegate",
    "RadioDelegate", "SwitchDelegate", "SwipeDelegate", "ToolTip",     "ComboBox",
};

// The source with comments and the insides of strings blanked, line breaks kept, so that a
// match's line is its line in the file and nothing quoted counts as code.
QString blanked(const QString& source)
{
    QString out = source;
    const qsizetype n = source.size();
    const auto blank = [&out](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to; ++k) {
            if (out.at(k) != QLatin1Char('\n'))
                out[k] = QLatin1Char(' ');
        }
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = source.at(i);
        // Comment marks are tested first, but a string is jumped over whole further down, so two
        // slashes inside quotes do not start a comment.
        if (source.mid(i, 2) == QLatin1String("//")) {
            qsizetype end = source.indexOf(QLatin1Char('\n'), i);
            end = end < 0 ? n : end;
            blank(i, end);
            i = end;
        } else if (source.mid(i, 2) == QLatin1String("/*")) {
            // Searching from i + 2 keeps the star of the opening mark from closing the comment as
            // well. An unclosed comment runs to the end of the source.
            qsizetype end = source.indexOf(QLatin1String("*/"), i + 2);
            end = end < 0 ? n : end + 2;
            blank(i, end);
            i = end;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('`')) {
            // The quotes themselves stay. A backslash skips two characters, so an escaped quote
            // does not end the string: in "a\"b" j goes 1, 2, 4, 5 and positions 1 to 4 are
            // blanked. After a backslash at the very end j is n + 1, hence the min.
            qsizetype j = i + 1;
            while (j < n && source.at(j) != c)
                j += source.at(j) == QLatin1Char('\\') ? 2 : 1;
            blank(i + 1, std::min(j, n));
            i = j + 1;
        } else {
            ++i;
        }
    }
    return out;
}

// What an object declares itself: the text between its braces with every nested object blanked.
QString ownBody(const QString& code, qsizetype openBrace)
{
    // depth is 1 directly inside the object and higher in nested braces, whose characters turn
    // into blanks. From { a: 1; B { c: 2 } } the part about c is lost, so a child's property is
    // not taken for the parent's.
    QString body;
    int depth = 0;
    for (qsizetype i = openBrace; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c == QLatin1Char('{')) {
            ++depth;
        } else if (c == QLatin1Char('}')) {
            // The object's own closing brace ends the walk; without one the body runs to the end
            // of the code.
            if (--depth == 0)
                break;
        }
        body += depth == 1 || c == QLatin1Char('\n') ? c : QLatin1Char(' ');
    }
    return body;
}

// Looks for the pattern anywhere in the body, so patterns bring their own word boundaries:
// contentItem must not be found inside a longer name.
bool declares(const QString& body, const char* pattern)
{
    return QRegularExpression(QString::fromLatin1(pattern)).match(body).hasMatch();
}

// Every place in one QML source where an outside text could be read as markup: line and reason.
QStringList offences(const QString& source)
{
    const QString code = blanked(source);
    QStringList found;
    const auto report = [&](qsizetype at, const QString& what) {
        found << QStringLiteral("%1: %2").arg(code.left(at).count(QLatin1Char('\n')) + 1).arg(what);
    };
    // Setting ToolTip.visible is no offence by itself; only text and show bring in a text.
    static const QRegularExpression attachedToolTip(QStringLiteral("\\bToolTip\\s*\\.\\s*(text|show)\\b"));
    for (auto it = attachedToolTip.globalMatch(code); it.hasNext();)
        report(it.next().capturedStart(),
               QStringLiteral("the attached ToolTip reads markup (use PlainToolTip)"));
    // Applies to any object, PlainText included. Just the first name after the colon is captured,
    // so a conditional such as plain ? Text.PlainText : x is reported under the name plain.
    static const QRegularExpression format(QStringLiteral("\\btextFormat\\s*:\\s*([\\w.]+)"));
    for (auto it = format.globalMatch(code); it.hasNext();) {
        const auto match = it.next();
        if (match.captured(1) != QLatin1String("Text.PlainText") &&
            match.captured(1) != QLatin1String("TextEdit.PlainText"))
            report(match.capturedStart(),
                   QStringLiteral("textFormat %1 reads markup").arg(match.captured(1)));
    }
    // The look-behind stops a match from starting inside a longer name, so myText { does not pass
    // for Text. One qualifier is allowed and left out of the capture: T.TextField { gives
    // TextField. A match ends at its brace, so the search goes on into the object and meets its
    // children too.
    static const QRegularExpression declaration(QStringLiteral("(?<![\\w.])(?:\\w+\\.)?([A-Z]\\w*)\\s*\\{"));
    for (auto it = declaration.globalMatch(code); it.hasNext();) {
        const auto match = it.next();
        const QString type = match.captured(1);
        const QString body = ownBody(code, match.capturedEnd() - 1);
        const qsizetype at = match.capturedStart(1);
        if (type == QLatin1String("Text") || type == QLatin1String("Label") ||
            type == QLatin1String("TextEdit")) {
            // A Text with a styled format is reported twice, by the format search above and here.
            if (!declares(body, "\\btextFormat\\s*:\\s*(Text|TextEdit)\\.PlainText\\b"))
                report(at,
                       type + QStringLiteral(" without textFormat PlainText reads markup (use PlainText)"));
        } else if (type == QLatin1String("TextField") || type == QLatin1String("TextArea")) {
            // A field's text is no matter here, just its placeholder; a TextArea must also fix its
            // format and can collect both reports.
            if (declares(body, "\\bplaceholderText\\s*:"))
                report(at, type + QStringLiteral("'s placeholder reads markup (use Plain") + type + ')');
            if (type == QLatin1String("TextArea") &&
                !declares(body, "\\btextFormat\\s*:\\s*TextEdit\\.PlainText\\b"))
                report(at, QStringLiteral(
                               "TextArea without textFormat PlainText reads markup (use PlainTextArea)"));
        } else if (kLabelled.contains(type)) {
            // The presence of a contentItem is enough here; a markup-reading Text used as one is
            // an object of its own and is reported when the search reaches it.
            if (!declares(body, "\\bcontentItem\\s*:"))
                report(at, type + QStringLiteral("'s label reads markup (give it a PlainText contentItem)"));
            if (type == QLatin1String("ComboBox") && !declares(body, "\\bdelegate\\s*:"))
                report(at, QStringLiteral("ComboBox's entries read markup (give it a delegate)"));
        } else if (type == QLatin1String("Dialog") || type == QLatin1String("Page") ||
                   type == QLatin1String("GroupBox")) {
            // A title counts when this object sets it and has no header or label of its own.
            if (declares(body, "\\btitle\\s*:") && !declares(body, "\\b(header|label)\\s*:"))
                report(at, type + QStringLiteral("'s title reads markup (draw it with a PlainText)"));
        }
    }
    return found;
}

} // namespace

// Names, topics and every other text that other people choose are drawn as plain text. This
// holds every view of the client to the one convention (PlainText, PlainToolTip,
// PlainTextField, PlainTextArea, controls with a PlainText contentItem), so that a new view that
// reaches for a markup-reading Text, ToolTip, placeholder or control label fails here.
class TestViewTexts : public QObject
{
    Q_OBJECT
private slots:
    // The check itself, on small sources: what it must find and what it must let through.
    void check_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("expected");
        // Builds a list of one entry, so a row expects either one offence or, with QStringList(),
        // none.
        const auto found = [](int line, const char* what) {
            return QStringList{QStringLiteral("%1: %2").arg(line).arg(QLatin1String(what))};
        };
        QTest::newRow("Text") << "Item {\n    Text { text: name }\n}"
                              << found(2, "Text without textFormat PlainText reads markup (use PlainText)");
        QTest::newRow("PlainText") << "Item { PlainText { text: name } }" << QStringList();
        QTest::newRow("Text made plain") << "Text {\n  textFormat: Text.PlainText\n}" << QStringList();
        // Shows why nested objects are blanked: the format belongs to the Item, not to the Text.
        QTest::newRow("plain only in a child")
            << "Text {\n  Item { textFormat: Text.PlainText }\n}"
            << found(1, "Text without textFormat PlainText reads markup (use PlainText)");
        QTest::newRow("as a property value")
            << "Button {\n  contentItem: PlainText {}\n  indicator: Text { text: \"x\" }\n}"
            << found(3, "Text without textFormat PlainText reads markup (use PlainText)");
        QTest::newRow("Label") << "Label { text: topic }"
                               << found(1, "Label without textFormat PlainText reads markup (use PlainText)");
        QTest::newRow("styled format") << "PlainText {\n  textFormat: Text.StyledText\n}"
                                       << found(2, "textFormat Text.StyledText reads markup");
        QTest::newRow("in a comment or a string") << "Item {\n  // Text { text: name }\n  property string s: "
                                                     "\"Text { }\"\n  /* ToolTip.text: x */\n}"
                                                  << QStringList();
        QTest::newRow("attached tool tip")
            << "Item {\n  ToolTip.visible: hovered\n  ToolTip.text: name\n}"
            << found(3, "the attached ToolTip reads markup (use PlainToolTip)");
        QTest::newRow("PlainToolTip")
            << "Item { PlainToolTip { visible: true; text: name } }" << QStringList();
        QTest::newRow("tool tip of its own")
            << "Item { ToolTip { text: name } }"
            << found(1, "ToolTip's label reads markup (give it a PlainText contentItem)");
        QTest::newRow("button") << "Button { text: name }"
                                << found(1, "Button's label reads markup (give it a PlainText contentItem)");
        QTest::newRow("button drawn plain")
            << "Button { text: name; contentItem: PlainText { text: parent.text } }" << QStringList();
        QTest::newRow("inline component")
            << "Item {\n  component Tab: TabButton { text: name }\n}"
            << found(2, "TabButton's label reads markup (give it a PlainText contentItem)");
        QTest::newRow("menu entry") << "Menu { MenuItem { text: server } }"
                                    << found(
                                           1,
                                           "MenuItem's label reads markup (give it a PlainText contentItem)");
        QTest::newRow("combo box without delegate")
            << "ComboBox { contentItem: PlainText {} }"
            << found(1, "ComboBox's entries read markup (give it a delegate)");
        // The braces of the argument object are nested ones and are blanked, while placeholderText
        // before them stays.
        QTest::newRow("placeholder") << "TextField {\n  placeholderText: I18n.t(\"x\", {name: n})\n}"
                                     << found(1, "TextField's placeholder reads markup (use PlainTextField)");
        QTest::newRow("field without placeholder") << "TextField { text: draft }" << QStringList();
        QTest::newRow("text area") << "TextArea { textFormat: TextEdit.PlainText }" << QStringList();
        QTest::newRow("text area reading markup")
            << "TextArea { text: draft }"
            << found(1, "TextArea without textFormat PlainText reads markup (use PlainTextArea)");
        // The child's mention of placeholderText is blanked with the child, so the field itself
        // declares none.
        QTest::newRow("qualified template")
            << "T.TextField {\n  PlainText { text: control.placeholderText }\n}" << QStringList();
        QTest::newRow("dialog title") << "Dialog { title: server }"
                                      << found(1, "Dialog's title reads markup (draw it with a PlainText)");
    }
    void check()
    {
        QFETCH(QString, source);
        QFETCH(QStringList, expected);
        QCOMPARE(offences(source), expected);
    }

    // Collects the offences of all files before it fails, so one run lists them together.
    void everyViewDrawsPlainText()
    {
        QStringList offenders;
        int files = 0;
        QDirIterator it(QStringLiteral(NIVOLA_SOURCE_DIR "/client"), {QStringLiteral("*.qml")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            ++files;
            // Cuts the source directory and its slash, so an entry reads like
            // client/shell/Some.qml:12: reason.
            const QString relative = path.mid(QStringLiteral(NIVOLA_SOURCE_DIR "/").size());
            for (const QString& offence : offences(QString::fromUtf8(file.readAll())))
                offenders << relative + QLatin1Char(':') + offence;
        }
        // Without files there are no offences either, so a wrong directory would pass unnoticed.
        QVERIFY2(files > 0, "no views found under client/");
        for (const QString& offender : offenders)
            qWarning().noquote() << offender;
        QVERIFY2(offenders.isEmpty(), qPrintable(offenders.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(TestViewTexts)
#include "tst_view_texts.moc"
