#pragma once
// The directory question: the "Select Directory" dialog, its "Confirm" box, and the creation of
// the answer.

#include <QString>

class QWidget;

// Opens on the current directory (`directory` is handed in empty). Browsing moves the current
// directory. OK with a name that is not an existing directory asks "Confirm"; the accepted answer
// is then created (ForceDirectories, which may throw). Returns false on Cancel, `directory`
// unchanged; true with `directory` the answer exactly as typed.
bool SelectDirectory(QString& directory, QWidget* parent);
