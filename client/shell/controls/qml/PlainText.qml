import QtQuick

// Text that is never read as markup. Names, topics and everything else that other people or the
// network choose are drawn through it: a `<font size=40>` or an `<img src=…>` stays what it was
// typed as, and fetches nothing. Every text of the client uses it so that a new view is right by
// default (tst_view_texts holds them to it).
Text {
    textFormat: Text.PlainText
}
