#pragma once

// Keeps the program's Qt away from the desktop's icon theme. The program shows no icon
// of the theme, but Qt's own widgets ask it for theirs: a text field's context menu for
// seven edit-* icons, a dialog's buttons for theirs. Without the theme's icon-theme.cache
// each icon is looked for file by file in every folder the theme lists, on the window's
// thread: thousands of look-ups, seconds on a slow disk, the window frozen meanwhile.
namespace NoIconTheme {
// Call after the QApplication is made and before the window is built.
void install();
}
