import QtQuick

// Text that is never read as markup. Names, topics and everything else that other people or the
// network choose are drawn through it: a `<font size=40>` or an `<img src=…>` stays what it was
// typed as, and fetches nothing. Every text of the client uses it so that a new view is right by
// default (tst_view_texts holds them to it). A screen reader reads it as static text while it is
// shown; a button or row that names itself hides its own label from the tree.
Text {
    textFormat: Text.PlainText
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    Accessible.ignored: !visible || text.length === 0
}
