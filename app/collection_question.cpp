/*
 * Words the question from the collected facts, shows it in a message box and maps the button
 * pressed to an answer. The count of songs saved already steers both halves: above zero it adds a
 * closing sentence to the text, and changes the box's title, labels and choice of buttons.
 */
#include "app/collection_question.h"

#include <QAbstractButton>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>

namespace tk {

namespace {

QString songs_in_words(int count) {
    return count == 1 ? QStringLiteral("1 song") : QStringLiteral("%1 songs").arg(count);
}

// "\"Night Drives\" by neon.echo", or the name alone when the page names no owner.
QString playlist_in_words(const Playlist& playlist) {
    const QString name = QStringLiteral("\"%1\"").arg(playlist.name);
    return playlist.owner.isEmpty() ? name : name + QStringLiteral(" by ") + playlist.owner;
}

}  // namespace

QString collection_question_text(const CollectionFacts& facts) {
    const QString folder = QDir::toNativeSeparators(facts.folder);
    QString question;
    // The short form needs exactly one address, and that one a playlist. A playlist of 12 songs
    // plus a single track takes the other branch: "Save 13 songs to ...?", then a line for the
    // playlist with its 12 songs.
    if (facts.read.size() == 1 && facts.read.first().playlist) {
        // One arg() call fills all the places in a single pass, so a "%1" inside a playlist's name
        // stays as it is.
        question = QStringLiteral("Save the playlist %1, %2, to %3?")
                       .arg(playlist_in_words(*facts.read.first().playlist),
                            songs_in_words(facts.songs), folder);
    } else {
        question = QStringLiteral("Save %1 to %2?").arg(songs_in_words(facts.songs), folder);
        for (const ReadAddress& entry : facts.read) {
            if (!entry.playlist) continue;
            question += QStringLiteral("\nThe playlist %1: %2, into the folder \"%3\".")
                            .arg(playlist_in_words(*entry.playlist),
                                 songs_in_words(int(entry.playlist->songs.size())),
                                 entry.playlist->folder_name);
        }
    }
    if (facts.saved > 0) {
        question +=
            facts.saved == 1
                ? QStringLiteral("\n\n1 of them is saved there already.")
                : QStringLiteral("\n\n%1 of them are saved there already.").arg(facts.saved);
    }
    return question;
}

CollectionAnswer ask_to_save_collection(QWidget* parent, const CollectionFacts& facts) {
    const bool some_saved = facts.saved > 0;
    QMessageBox box(
        QMessageBox::Question,
        some_saved ? QStringLiteral("Already downloaded") : QStringLiteral("Save songs"),
        collection_question_text(facts), QMessageBox::NoButton, parent);
    // Names from a page are text, never markup.
    box.setTextFormat(Qt::PlainText);
    // Relabelling leaves the button's standard value alone, which is what exec() returns below.
    QAbstractButton* save = box.addButton(QMessageBox::Save);
    save->setText(some_saved ? QStringLiteral("Save new") : QStringLiteral("Save all"));
    if (some_saved) box.addButton(QMessageBox::SaveAll)->setText(QStringLiteral("Save all again"));
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
        case QMessageBox::Save:
            // The same button means two things: with 3 of 10 songs saved it answers SaveNew, with
            // none saved SaveAll.
            return some_saved ? CollectionAnswer::SaveNew : CollectionAnswer::SaveAll;
        case QMessageBox::SaveAll:
            return CollectionAnswer::SaveAll;
        default:
            return CollectionAnswer::Cancel;
    }
}

}  // namespace tk
