#pragma once
// Whether the window can be drawn on the screen it would open on. Qt has no image format for some
// displays (an X display of 8 bits a pixel with a colour map): there it paints nothing, and the
// first paint of a control dies. The program refuses such a display at start instead.

// False when a window on `screen` gets no paint engine. Asks nothing of a screen of 15 bits or
// more, which Qt always paints.
class QScreen;
bool CanBePainted(QScreen* screen);

// what the program says before it ends on such a display (standard error, and a box where one can
// be shown)
extern const char* const UnpaintableDisplayMessage;
