// Access keys pressed at once.
#ifndef VORN_UI_ACCESSKEY_H
#define VORN_UI_ACCESSKEY_H

class wxKeyEvent;
class wxWindow;

// Presses the shown, enabled button below `top` whose access key (Alt and
// the letter after '&' in its label) `event` is, and returns whether there
// was one. GTK presses a button from the keyboard only after showing it
// pushed for a quarter of a second, which every run started from the
// keyboard would wait for.
bool PressAccessKey(wxWindow* top, const wxKeyEvent& event);

#endif // VORN_UI_ACCESSKEY_H
