// The window's question before it saves a playlist, or a list of songs some of which the folder
// has already: what will be saved where, and whether the saved ones are saved again.
#pragma once

#include <QList>
#include <QString>

#include "download/playlist_expansion.h"

class QWidget;

namespace tk {

enum class CollectionAnswer {
    SaveAll,  // every song, those saved before too
    SaveNew,  // only the songs the folder does not have
    Cancel,
};

// What the question names: the addresses as read, how many songs they come to, how many of them
// the folder has already (at the quality asked for), and the folder they go to.
struct CollectionFacts {
    QList<ReadAddress> read;
    int songs = 0;
    int saved = 0;
    QString folder;
};

// The question's text: the playlist by name, owner and number of songs when it is all there is,
// else the number of songs and each playlist among them; then the songs saved already, if any.
QString collection_question_text(const CollectionFacts& facts);

// Asks, modal on `parent`: "Save all" and Cancel, or, when some songs are saved already,
// "Save new" (the default), "Save all again" and Cancel. The buttons are a message box's
// Save, SaveAll and Cancel, relabelled.
CollectionAnswer ask_to_save_collection(QWidget* parent, const CollectionFacts& facts);

}  // namespace tk
