#pragma once
// The error report: what the user sees when an error escapes a handler of the window. Every
// handler runs its body through RunReported, so that no exception crosses Qt's event loop.

#include <QString>

#include <functional>
#include <string>

class QWidget;

// The text of the box: the message (bytes in the locale's encoding) with a full stop added when it
// is not empty and its last character's code is above that of "." (so "...(.gif)" and "Done."
// stay as they are, "abc" becomes "abc.").
QString ErrorReportText(const std::string& message);

// The width a window's caption bar needs to show `title` whole, besides its icon and buttons.
int CaptionBarWidth(const QString& title);

// The modal box: critical icon, title "Вардолин" (the application's display name), one OK, never
// narrower than its title needs (CaptionBarWidth). While it is open no window of the application
// takes input; afterwards the control that had the focus gets it back.
void ShowErrorReport(const std::string& message);

// Runs `body`; whatever it throws is shown by ShowErrorReport with the core's text for it
// (vardolin::ReportText: "Out of memory" for std::bad_alloc, "Unknown error" for what is not a
// std::exception) and goes no further.
void RunReported(const std::function<void()>& body);

// For code that must not open a modal box where it stands (a paint event): the box is shown from
// the event loop as soon as it is free.
void PostErrorReport(const std::string& message);
