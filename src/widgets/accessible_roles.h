#pragma once
// What assistive technology (a screen reader, over the accessibility bus) is told of a window where
// Qt's own reading of its widgets says too little: a plain widget that is a top-level window is
// offered as a frame, a picture that opens an address as a link, and a control that the window
// keeps always hidden not at all. Each is to be called before the control's accessible reading is
// first made, which a change of its text or name already does, for that reading is kept.

class QProgressBar;
class QString;
class QWidget;

namespace tamblewick {

// The window is offered as a frame named by its title.
void offerAsFrame(QWidget& window);

// The picture is offered as a link named by `address`; its press action clicks it, as a mouse
// click does, once the request has been answered.
void offerAsLink(QWidget& picture, const QString& address);

// The bar, whose maximum is one more than the files it counts (it never fills), is offered as a
// progress bar of the files: its value the files done, its maximum the files listed, and its place
// kept also once hidden, so that a screen reader that hears of the last file after the bar has
// gone still reads it as an update of a bar on the screen.
void offerAsFileCount(QProgressBar& bar);

// The control, a direct child of its window, is left out of the window's accessible children.
void withholdFromAssistiveTechnology(QWidget& control);

} // namespace tamblewick
