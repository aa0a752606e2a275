#pragma once
// The 16 x 16 picture on the preview pane's button (the "PREVIEWGLYPH" bitmap): a framed picture
// under a magnifying glass, drawn here rather than loaded, so the program carries no image file.

#include <QPixmap>

QPixmap PreviewGlyph();
