#pragma once
// Placement and small building blocks shared by Kestrane's windows and dialogs.

#include <QString>
#include <functional>

class QColor;
class QImage;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace kestrane {

// Places `win` with the given size centred on `parent` (or on the screen without a parent),
// never at negative coordinates. A width or height <= 0 keeps the window's current one.
void center_window(QWidget *win, QWidget *parent = nullptr, int width = 0, int height = 0);

// A label that shows `text` as plain text, whatever it holds. Every label below is one.
QLabel *plain_label(const QString &text = {});
// A tool tip that shows `text` as the characters it is made of (tool tips read anything that
// looks like markup as markup); empty for an empty text, so no empty tip shows.
QString plain_tooltip(const QString &text);
// A label in "Segoe UI" (or its substitute) at the given size, optionally bold and coloured.
QLabel *styled_label(const QString &text, int points, bool bold, const QString &colour = {});
// Gives `w` the text colour `colour` (a name such as "#333" will do), for every state.
void set_text_colour(QWidget *w, const QColor &colour);
// Fills `w`'s background with `colour`. Its children take it as their window colour too
// (Fusion draws a button's frame from it): give a parent `colour_band` instead.
void set_background(QWidget *w, const QColor &colour);
// A widget painted in `colour`, which its children show through where they draw nothing and
// do not take as their own window colour.
QWidget *colour_band(const QColor &colour);
// A label in a box: `text` on `background`, framed by a 1 px line of `border`, its text 12 px
// from the sides and 3 px from the top and bottom.
QLabel *boxed_label(const QColor &text, const QColor &background, const QColor &border);
// A label wrapped at `wrap_width` pixels, aligned top left, optionally coloured.
QLabel *wrapped_label(const QString &text, int wrap_width, const QString &colour = {});
// The PNG picture at `path`, read as the PNG it is: left to guess the format, Qt loads every
// image plugin (and the libraries behind them: TIFF, WebP, MNG...) to ask each one first.
// Safe on any thread.
QImage read_png(const QString &path);
// A button that Return in a field never presses behind the user's back.
QPushButton *plain_button(const QString &text);
// Width of `chars` digits in the widget's font: how entry widths are counted.
int chars_width(const QWidget *w, int chars);

// Makes a line edit show its text in upper case as the user types.
void keep_upper_case(QLineEdit *edit);

// Runs `then` once, on the window's thread, as soon as `window` has been painted for the first
// time (or after 3 s if it has not been, as when it starts minimised): work that may wait (a
// backup, reading ahead) then leaves the processor to the first painting. Nothing runs when the
// window goes first.
void after_first_paint(QWidget *window, std::function<void()> then);

} // namespace kestrane
