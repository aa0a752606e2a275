#pragma once
// TBusyCursor: the busy cursor over every window of the program for as long as it lives, for work
// that the user waits for (opening, cutting, saving a picture). Nests; a modal box opened after it
// has gone shows the ordinary cursor again.

#include <QApplication>
#include <QCursor>

#include <cstdint>

class TBusyCursor {
public:
    TBusyCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// a file the open dialog's preview takes long enough to load and draw to show the busy cursor
// for, in bytes; smaller ones load without the cursor flickering as the selection moves
constexpr std::int64_t LargePictureFile = 1 << 20;
