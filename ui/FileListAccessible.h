// The file list as a screen reader meets it. The generic list control that
// wxWidgets uses on GTK exposes an unnamed panel with nothing in it; this
// gives the widget that holds its rows an accessible table of its own
// (AT-SPI through ATK): named, with a cell for each column of each row,
// the columns' headings, selection and focus, and each row's outcome as its
// cells' description.
#ifndef VORN_UI_FILELISTACCESSIBLE_H
#define VORN_UI_FILELISTACCESSIBLE_H

#include <wx/string.h>

class wxListCtrl;
class wxListEvent;

class FileListAccessible
{
public:
    // Exposes `list` as a table named `name`, from now until it is destroyed.
    static void Install(wxListCtrl* list, const wxString& name);
};

#endif // VORN_UI_FILELISTACCESSIBLE_H
