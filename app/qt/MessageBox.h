#pragma once
// Qt's message boxes for the window's logic: the same icons, one OK button.

#include "app/ControlView.h"

#include <string>

class QWidget;

namespace zelta::app {

// A modal box over `parent` (none: over no window); returns once it is closed.
void showMessageBox(QWidget* parent, const std::string& title, BoxIcon icon,
                    const std::string& text);

} // namespace zelta::app
