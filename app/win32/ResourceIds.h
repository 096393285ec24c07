#pragma once
// The resources built into ZeltaMobileServer.exe (Resources.rc): the program's icon, the two
// pictures of the window, the visual-styles and DPI manifest (id 1, type 24).

#define ZELTA_ICON_APP 1
#define ZELTA_PICTURE_PDA 101
#define ZELTA_PICTURE_LOGO 102
