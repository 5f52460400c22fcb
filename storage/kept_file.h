// What every JSON file the program keeps in the data folder beside the settings (the history, the
// record of saved songs) shares: a lock that every copy of the program takes to read or save
// it, and the rule that a file it cannot use is moved out of the way, never written over.
#pragma once

#include <QDateTime>
#include <QLockFile>
#include <QString>

namespace tk {

// Held while a copy of the program reads or saves `file`: "<file>.lock", waited for up to five
// seconds. Without it (a folder where it cannot be made, a holder that hangs) the work still
// goes on; only two copies at the same instant could then miss each other.
class KeptFileLock {
  public:
    explicit KeptFileLock(const QString& file);

  private:
    QLockFile lock_;
};

// Renames whatever sits at `file` to "<file>.unreadable-<yyyyMMdd-HHmmss>" (local time `now`;
// "-1", "-2", ... added when that name is taken), so that the user's data is never replaced
// unseen. Never moves a directory, and never goes through a symbolic link. False when
// something is still in the way.
bool set_aside_unreadable(const QString& file, const QDateTime& now);

}  // namespace tk
