#pragma once

#include <QColor>
#include <QString>

namespace sapor {

// The colours of one appearance. Every widget style comes from these few roles.
struct Palette
{
    bool dark = false;
    QColor window;      // page background
    QColor surface;     // cards, side bar, dialogs
    QColor surfaceAlt;  // hover, inputs, skeletons
    QColor border;
    QColor text;
    QColor textMuted;
    QColor primary;
    QColor primaryHover;
    QColor onPrimary;
    QColor selection;   // highlighted navigation entry, selected list row
    QColor danger;
    QColor warning;
    QColor success;
    QColor info;
    QColor focus;
};

const Palette& lightPalette();
const Palette& darkPalette();
const Palette& paletteFor(bool dark);

// The spacing scale in pixels; every margin and gap is one of these.
namespace Space {
inline constexpr int xs = 4;
inline constexpr int sm = 8;
inline constexpr int md = 12;
inline constexpr int lg = 16;
inline constexpr int xl = 24;
inline constexpr int xxl = 32;
} // namespace Space

inline constexpr int SIDEBAR_WIDTH = 256; // 16 rem
inline constexpr int AUTH_CARD_WIDTH = 448; // 28 rem

// The application's style sheet for one appearance. Widgets opt into variants through the
// dynamic properties "variant" (buttons: primary, danger, warning, ghost, link, nav),
// "role" (labels: heading, title, muted, error, caption; frames: card, sidebar, toast)
// and "tone" (badges and toasts: success, warning, danger, info, neutral).
QString styleSheetFor(const Palette& palette);

} // namespace sapor
