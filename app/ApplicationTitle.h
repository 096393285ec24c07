#pragma once

namespace zelta::app {

// The application's title: the window's first caption and the caption of its error boxes.
inline constexpr char applicationTitle[] = "ZeltaMobileServer";

} // namespace zelta::app
