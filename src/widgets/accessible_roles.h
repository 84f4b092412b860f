#pragma once
// What assistive technology (a screen reader, over the accessibility bus) is told of a window where
// Qt's own reading of its widgets says too little: a plain widget that is a top-level window is
// offered as a frame, a picture that opens an address as a link, and a control that the window
// keeps always hidden not at all. Each is to be called before the control's accessible reading is
// first made, which a change of its text or name already does, for that reading is kept.

class QString;
class QWidget;

namespace tamblewick {

// The window is offered as a frame named by its title.
void offerAsFrame(QWidget& window);

// The picture is offered as a link named by `address`; its press action clicks it, as a mouse
// click does, once the request has been answered.
void offerAsLink(QWidget& picture, const QString& address);

// The control, a direct child of its window, is left out of the window's accessible children.
void withholdFromAssistiveTechnology(QWidget& control);

} // namespace tamblewick
