// The device family: one parametric drawing, one set of proportions per model.
#include "art.h"

#include <QLinearGradient>
#include <QtMath>

namespace art {
namespace {

// Measures and colours that turn the single drawing in drawDevice into one particular model.
// Lengths are canvas pixels for a body of exactly `size`; drawDevice multiplies them by its factor
// k for other sizes. lookOf fills the fields by position, so a reordered or inserted field shifts
// the values of all seven entries, and neighbouring numbers or flags can swap without a compile
// error.
struct Look {
    QSizeF size;         // body at the chooser scale
    qreal radius;        // body corners
    QColor shellLight;   // body shading, top left ...
    QColor shellDark;    // ... to bottom right
    qreal rim;           // visible shell around the black glass; 0: screen sits on the shell
    // Measured inwards from the glass when there is a rim, otherwise from the body edge. The Orvo4
    // screen is therefore 196 - 2*7 - 2*10 = 162 wide and 340 - 2*7 - 22 - 22 = 282 high.
    qreal top, side, bottom; // glass (or shell) around the screen
    qreal screenRadius;
    QColor wallA, wallB; // wallpaper
    // Count of keys on the edge; the first is drawn longer (46) than the rest (30), and 0 draws
    // none.
    int sideKeys;
    bool pinhole;
    bool homeKey;
    bool earSlot;
    bool grille;
    // Moves the side keys from the right edge to the top edge and does nothing else. The screen
    // contents choose their wide layout from the screen's own proportions, so the Quillbox gets it
    // with this flag off.
    bool landscape;
};

// Returns the look by value from a fixed table. After the two shell colours the numbers run rim,
// top, side, bottom, screen radius; after the wallpaper colours come the key count and the flags
// in field order.
Look lookOf(Model model)
{
    switch (model) {
    case Model::Orvo4:
        return {{196, 340}, 34, QColor(0x6a, 0x3c, 0xff), QColor(0x32, 0x00, 0xb8), 7, 22, 10, 22, 20,
                QColor(0x44, 0x8a, 0xff), QColor(0x42, 0x00, 0xea), 2, true, false, false, false, false};
    case Model::Orvo3:
        return {{200, 330}, 38, QColor(0x3e, 0x43, 0x72), QColor(0x1f, 0x22, 0x45), 7, 24, 11, 24, 22,
                QColor(0x96, 0xbb, 0xfa), QColor(0x44, 0x8a, 0xff), 2, true, false, false, false, false};
    case Model::Orvo2:
        return {{218, 318}, 46, QColor(0x6f, 0xa6, 0xff), QColor(0x2e, 0x6c, 0xe6), 8, 30, 14, 30, 26,
                QColor(0x5b, 0x2c, 0xf2), QColor(0x44, 0x8a, 0xff), 2, true, false, false, false, false};
    case Model::Orvo2Lite:
        return {{180, 292}, 28, QColor(0xb6, 0xd0, 0xff), QColor(0x7d, 0xa6, 0xf3), 8, 34, 14, 44, 12,
                QColor(0x44, 0x8a, 0xff), QColor(0x96, 0xbb, 0xfa), 1, true, false, false, false, false};
    case Model::Orvo:
        return {{192, 334}, 26, QColor(0xd4, 0xd6, 0xde), QColor(0x95, 0x98, 0xa4), 0, 52, 14, 70, 6,
                QColor(0x68, 0x68, 0x68), QColor(0x42, 0x00, 0xea), 2, true, true, true, false, false};
    case Model::Pelta10:
        return {{400, 262}, 26, QColor(0x7c, 0x7c, 0x84), QColor(0x4a, 0x4a, 0x52), 6, 16, 16, 16, 12,
                QColor(0x42, 0x00, 0xea), QColor(0x96, 0xbb, 0xfa), 2, false, false, false, false, true};
    case Model::Quillbox:
        return {{300, 252}, 34, QColor(0xff, 0xff, 0xff), QColor(0xd9, 0xdc, 0xea), 0, 22, 28, 112, 14,
                QColor(0x44, 0x8a, 0xff), QColor(0x42, 0x00, 0xea), 0, false, false, false, true, false};
    }
    // Reached only by a value outside the enumeration. With no default label in the switch,
    // compilers can still warn when a new model lacks a case.
    return lookOf(Model::Orvo4);
}

// Paints past the edges of `s`: the circle at the top right reaches 0.24 of the width beyond the
// right side. The caller must have set a clip, as drawDevice does with the rounded screen outline.
void drawWallpaper(QPainter& p, const QRectF& s, const QColor& a, const QColor& b)
{
    QLinearGradient g(s.topLeft(), s.bottomRight());
    g.setColorAt(0.0, a);
    g.setColorAt(1.0, b);
    p.fillRect(s, g);

    // Two soft waves across the lower half give the screen depth without detail.
    const qreal w = s.width();
    const qreal h = s.height();
    QPainterPath wave;
    wave.moveTo(s.left(), s.top() + h * 0.62);
    wave.cubicTo(s.left() + w * 0.35, s.top() + h * 0.48, s.left() + w * 0.6, s.top() + h * 0.80,
                 s.right(), s.top() + h * 0.60);
    wave.lineTo(s.bottomRight());
    wave.lineTo(s.bottomLeft());
    wave.closeSubpath();
    p.fillPath(wave, QColor(255, 255, 255, 34));
    QPainterPath wave2;
    wave2.moveTo(s.left(), s.top() + h * 0.80);
    wave2.cubicTo(s.left() + w * 0.4, s.top() + h * 0.70, s.left() + w * 0.7, s.top() + h * 0.92,
                  s.right(), s.top() + h * 0.78);
    wave2.lineTo(s.bottomRight());
    wave2.lineTo(s.bottomLeft());
    wave2.closeSubpath();
    p.fillPath(wave2, QColor(255, 255, 255, 30));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 22));
    p.drawEllipse(QPointF(s.right() - w * 0.1, s.top() + h * 0.12), w * 0.34, w * 0.34);
}

void drawPlayTile(QPainter& p, const QRectF& tile, const QColor& accent)
{
    const qreal r = tile.width() * 0.16;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawRoundedRect(tile, r, r);
    const QPointF c = tile.center();
    // Unit for the button: the disc has radius 1.25 d, and the triangle runs from -0.4 d to +0.65
    // d. The longer reach to the right puts its centre of mass almost on the disc's centre, so it
    // doesn't look shifted to the left.
    const qreal d = tile.width() * 0.2;
    p.setBrush(accent);
    p.drawEllipse(c, d * 1.25, d * 1.25);
    QPainterPath tri;
    tri.moveTo(c.x() - d * 0.4, c.y() - d * 0.6);
    tri.lineTo(c.x() + d * 0.65, c.y());
    tri.lineTo(c.x() - d * 0.4, c.y() + d * 0.6);
    tri.closeSubpath();
    p.fillPath(tri, Qt::white);
}

// Draws a track with its filled part and a knob at the end of the fill. `fraction` is expected
// within 0 to 1 and isn't clamped. The knob's radius is 2.2 times half the track height, so it
// stands out above and below the track and needs free space there.
void drawBar(QPainter& p, const QRectF& track, qreal fraction)
{
    const qreal r = track.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 70));
    p.drawRoundedRect(track, r, r);
    QRectF done = track;
    done.setWidth(track.width() * fraction);
    p.setBrush(Qt::white);
    p.drawRoundedRect(done, r, r);
    p.drawEllipse(QPointF(done.right(), track.center().y()), r * 2.2, r * 2.2);
}

void drawMedia(QPainter& p, const QRectF& s, const QColor& accent)
{
    // Wide screens put the tile on the left with text lines and bar beside it; others stack them
    // below the tile. The Quillbox screen measures 244 by 118 and takes this branch although its
    // body is nearly square.
    if (s.width() > s.height()) {
        const qreal side = s.height() * 0.56;
        const QRectF tile(s.left() + s.width() * 0.09, s.center().y() - side / 2, side, side);
        drawPlayTile(p, tile, accent);
        const qreal x = tile.right() + s.width() * 0.08;
        const qreal w = s.right() - s.width() * 0.09 - x;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 220));
        // At least 4 pixels, so the bars that stand for text stay visible on a small screen.
        const qreal line = qMax<qreal>(4, s.height() * 0.06);
        p.drawRoundedRect(QRectF(x, tile.top() + side * 0.1, w * 0.75, line), line / 2, line / 2);
        p.setBrush(QColor(255, 255, 255, 120));
        p.drawRoundedRect(QRectF(x, tile.top() + side * 0.1 + line * 2, w * 0.5, line), line / 2, line / 2);
        drawBar(p, QRectF(x, tile.bottom() - side * 0.2, w, line * 0.7), 0.42);
        return;
    }
    const qreal side = s.width() * 0.62;
    const QRectF tile(s.center().x() - side / 2, s.top() + s.height() * 0.16, side, side);
    drawPlayTile(p, tile, accent);
    const qreal line = qMax<qreal>(4, s.width() * 0.05);
    const qreal x = tile.left();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 225));
    p.drawRoundedRect(QRectF(x, tile.bottom() + line * 2.4, side * 0.7, line), line / 2, line / 2);
    p.setBrush(QColor(255, 255, 255, 130));
    p.drawRoundedRect(QRectF(x, tile.bottom() + line * 4.2, side * 0.45, line), line / 2, line / 2);
    // The offsets are multiples of the line height and have to end above the screen bottom. On the
    // Orvo screen (164 by 212) the tile ends at about 136, the line is 8.2, and the bar covers
    // about 193 to 199.
    drawBar(p, QRectF(x, tile.bottom() + line * 7.0, side, line * 0.7), 0.42);
}

void drawHome(QPainter& p, const QRectF& s)
{
    const bool wide = s.width() > s.height();
    const int cols = wide ? 5 : 3;
    const int rows = wide ? 2 : 4;
    const qreal pad = s.width() * (wide ? 0.08 : 0.13);
    const qreal top = s.top() + s.height() * (wide ? 0.2 : 0.3);
    // Cells are sized from the width alone and also set the row spacing. On the 162 by 282 Orvo4
    // screen a cell is about 40 and an icon 26, so the fourth row ends near 233, above the dock
    // that starts near 242. Changing rows, top or the padding shifts this balance.
    const qreal cell = (s.width() - 2 * pad) / cols;
    const qreal icon = cell * 0.66;
    // Widget strip: a clock-like pill above the apps.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 60));
    // Inset by half the gap between icons, so both ends line up with the outer icons of the grid
    // below.
    const QRectF widget(s.left() + pad + (cell - icon) / 2, s.top() + s.height() * 0.08,
                        s.width() - 2 * pad - (cell - icon), s.height() * (wide ? 0.08 : 0.12));
    p.drawRoundedRect(widget, widget.height() * 0.3, widget.height() * 0.3);
    p.setBrush(QColor(255, 255, 255, 230));
    const qreal lh = widget.height() * 0.22;
    p.drawRoundedRect(QRectF(widget.left() + lh * 2, widget.center().y() - lh * 1.4, widget.width() * 0.42, lh),
                      lh / 2, lh / 2);
    p.setBrush(QColor(255, 255, 255, 140));
    p.drawRoundedRect(QRectF(widget.left() + lh * 2, widget.center().y() + lh * 0.4, widget.width() * 0.26, lh),
                      lh / 2, lh / 2);

    const QColor tones[] = {QColor(255, 255, 255, 240), colour::lightBlue, QColor(0xff, 0xd1, 0x66),
                            QColor(0x5e, 0xe0, 0xb5), QColor(0xff, 0x8a, 0x9a), QColor(255, 255, 255, 170)};
    int k = 0;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const QRectF box(s.left() + pad + c * cell + (cell - icon) / 2, top + r * cell * 1.02, icon, icon);
            // Multiplying by 5 modulo 6 steps backwards through the tones, and adding the row
            // shifts the pattern so that icons above one another differ. With three columns the
            // first row takes tones 0, 5, 4 and the second 4, 3, 2. The 6 must match the length of
            // the array.
            p.setBrush(tones[(k * 5 + r) % 6]);
            p.drawRoundedRect(box, icon * 0.28, icon * 0.28);
            ++k;
        }
    }
    // Dock.
    const QRectF dock(s.left() + s.width() * 0.08, s.bottom() - s.height() * (wide ? 0.2 : 0.14),
                      s.width() * 0.84, s.height() * (wide ? 0.14 : 0.1));
    p.setBrush(QColor(255, 255, 255, 55));
    p.drawRoundedRect(dock, dock.height() * 0.35, dock.height() * 0.35);
    for (int c = 0; c < 4; ++c) {
        const qreal d = dock.height() * 0.6;
        const qreal step = dock.width() / 4;
        p.setBrush(QColor(255, 255, 255, c == 1 ? 245 : 190));
        p.drawRoundedRect(QRectF(dock.left() + step * c + (step - d) / 2, dock.center().y() - d / 2, d, d),
                          d * 0.28, d * 0.28);
    }
}

// Draws a start-up screen with a ring filled clockwise from the top. `progress` must lie within 0
// to 1, because it also places a gradient stop and Qt ignores stops outside that range.
void drawProgress(QPainter& p, const QRectF& s, qreal progress)
{
    QLinearGradient g(s.topLeft(), s.bottomLeft());
    g.setColorAt(0.0, QColor(0x1b, 0x12, 0x4d));
    g.setColorAt(1.0, QColor(0x0e, 0x0b, 0x24));
    p.fillRect(s, g);
    const QPointF c(s.center().x(), s.top() + s.height() * 0.45);
    const qreal r = qMin(s.width(), s.height()) * 0.3;
    const qreal w = r * 0.16;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 40), w, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(c, r, r);
    // Conical gradients run counter-clockwise from their start angle, while the arc is drawn
    // clockwise from the same point at the top. The arc therefore covers positions 1 - progress to
    // 1, which are blue at both ends; the change from white lies in the part that isn't drawn.
    QConicalGradient arc(c, 90);
    arc.setColorAt(0.0, Qt::white);
    arc.setColorAt(1.0 - progress, colour::blue);
    arc.setColorAt(1.0, colour::blue);
    p.setPen(QPen(QBrush(arc), w, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, with negative spans going clockwise. A
    // progress of 0.25 gives -1440, a quarter turn from the top to the right.
    p.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 90 * 16, qRound(-360 * 16 * progress));
    // Power glyph: the device is starting up.
    const qreal g2 = r * 0.42;
    p.setPen(QPen(Qt::white, w * 0.8, Qt::SolidLine, Qt::RoundCap));
    // Starts at 60 degrees and sweeps 300 degrees clockwise to 120, leaving a 60 degree gap at the
    // top for the upright stroke.
    p.drawArc(QRectF(c.x() - g2, c.y() - g2, 2 * g2, 2 * g2), 60 * 16, -300 * 16);
    p.drawLine(QPointF(c.x(), c.y() - g2 * 1.25), QPointF(c.x(), c.y() - g2 * 0.2));
    // Dots of a boot animation below the ring.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        p.setBrush(QColor(255, 255, 255, 90 + i * 70));
        p.drawEllipse(QPointF(c.x() + (i - 1) * w * 2.6, s.top() + s.height() * 0.82), w * 0.6, w * 0.6);
    }
}

} // namespace

// Covers the body only. Side keys reach 4 pixels past it and the Quillbox feet 6, so callers need
// some margin around this size.
QSizeF deviceSize(Model model)
{
    return lookOf(model).size;
}

// Given as a share of the body, so it holds at any scale. drawDevice puts the dot at this same
// point, and a caller passing the same `body` will hit it.
QPointF pinholeCentre(const QRectF& body)
{
    return {body.left() + body.width() * 0.012, body.top() + body.height() * 0.3};
}

// Paints from back to front: keys, shell, glass, screen, then the details on top. Pen, brush and
// clip are restored for the caller at the end.
void drawDevice(QPainter& p, Model model, const QRectF& body, Screen screen, qreal progress)
{
    const Look look = lookOf(model);
    // Looks are tuned at the chooser scale; other sizes scale every measure alike.
    const qreal k = body.height() / look.size.height();
    p.save();

    // Side keys stick out of the edge, so they go under the body.
    const QColor keyColour = look.shellDark.darker(118);
    p.setPen(Qt::NoPen);
    p.setBrush(keyColour);
    for (int i = 0; i < look.sideKeys; ++i) {
        const qreal len = (i == 0 ? 46 : 30) * k;
        if (look.landscape) {
            const qreal x = body.right() - 60 * k - i * 56 * k - len;
            // The key is 10 thick and starts 4 outside the edge, so the shell painted later hides
            // the inner 6. With lengths 46 and 30 and a step of 56, the two keys are 10 apart.
            p.drawRoundedRect(QRectF(x, body.top() - 4 * k, len, 10 * k), 3 * k, 3 * k);
        } else {
            const qreal y = body.top() + body.height() * (i == 0 ? 0.2 : 0.36);
            p.drawRoundedRect(QRectF(body.right() - 6 * k, y, 10 * k, len), 3 * k, 3 * k);
        }
    }

    QLinearGradient shell(body.topLeft(), body.bottomRight());
    shell.setColorAt(0.0, look.shellLight);
    shell.setColorAt(1.0, look.shellDark);
    p.setBrush(shell);
    p.drawRoundedRect(body, look.radius * k, look.radius * k);
    // A thin light edge reads as a chamfer and keeps dark bodies from looking flat.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 90), 2 * k));
    // Half the 2-wide pen falls on each side of the path, so the stroke lies 0.5 to 2.5 inside the
    // edge. The radius shrinks by the same inset to keep the corners concentric.
    p.drawRoundedRect(body.adjusted(1.5 * k, 1.5 * k, -1.5 * k, -1.5 * k), (look.radius - 1.5) * k,
                      (look.radius - 1.5) * k);
    // This shell begins as pure white at the top left, where the translucent white edge can't
    // show, so a grey outline marks the body instead.
    if (model == Model::Quillbox) {
        p.setPen(QPen(QColor(0xc9, 0xcd, 0xde), 2 * k));
        p.drawRoundedRect(body.adjusted(k, k, -k, -k), (look.radius - 1) * k, (look.radius - 1) * k);
    }

    // The face is the area that the screen margins and front details are measured from: the glass
    // if there is a rim, otherwise the whole body.
    QRectF face = body;
    if (look.rim > 0) {
        face = body.adjusted(look.rim * k, look.rim * k, -look.rim * k, -look.rim * k);
        p.setPen(Qt::NoPen);
        p.setBrush(colour::glass);
        const qreal fr = (look.radius - look.rim) * k;
        p.drawRoundedRect(face, fr, fr);
    }
    const QRectF s = face.adjusted(look.side * k, look.top * k, -look.side * k, -look.bottom * k);

    // Screen.
    p.save();
    // The clip rounds the screen corners and cuts off wallpaper that runs over. The restore after
    // the reflection lifts it again; without that, the camera, home key and grille outside the
    // screen would not appear.
    p.setClipPath(roundedRect(s, look.screenRadius * k));
    switch (screen) {
    case Screen::Media:
        drawWallpaper(p, s, look.wallA, look.wallB);
        // The play button takes the deeper of the two wallpaper tones.
        drawMedia(p, s, look.wallA.lightness() < look.wallB.lightness() ? look.wallA : look.wallB);
        break;
    case Screen::Home:
        drawWallpaper(p, s, look.wallA, look.wallB);
        drawHome(p, s);
        break;
    case Screen::Progress:
        drawProgress(p, s, progress);
        break;
    case Screen::Off:
        p.fillRect(s, QColor(0x10, 0x0d, 0x22));
        break;
    }
    // Glass reflection.
    QPainterPath shine;
    shine.moveTo(s.left(), s.top());
    shine.lineTo(s.left() + s.width() * 0.55, s.top());
    shine.lineTo(s.left(), s.top() + s.height() * 0.55);
    shine.closeSubpath();
    QLinearGradient shineFade(s.topLeft(), QPointF(s.left() + s.width() * 0.3, s.top() + s.height() * 0.3));
    shineFade.setColorAt(0.0, QColor(255, 255, 255, 22));
    shineFade.setColorAt(1.0, QColor(255, 255, 255, 4));
    p.fillPath(shine, shineFade);
    p.restore();

    p.setPen(Qt::NoPen);
    // Front camera in the glass above the screen.
    if (look.top >= 18 && !look.earSlot && !look.grille) {
        const QPointF cam(face.center().x(), face.top() + look.top * k / 2);
        p.setBrush(QColor(0x2d, 0x2a, 0x4a));
        p.drawEllipse(cam, 4.5 * k, 4.5 * k);
        p.setBrush(QColor(0x5a, 0x6e, 0xb0));
        p.drawEllipse(cam, 2 * k, 2 * k);
    }
    if (look.earSlot) {
        const QRectF slot(face.center().x() - 24 * k, face.top() + look.top * k / 2 - 3 * k, 48 * k, 6 * k);
        p.setBrush(QColor(0x6e, 0x71, 0x7e));
        p.drawRoundedRect(slot, 3 * k, 3 * k);
        p.drawEllipse(QPointF(slot.left() - 14 * k, slot.center().y()), 3.5 * k, 3.5 * k);
    }
    if (look.homeKey) {
        const QPointF c(face.center().x(), s.bottom() + look.bottom * k / 2);
        const qreal r = look.bottom * k * 0.3;
        p.setBrush(QColor(0xe8, 0xea, 0xf0));
        p.drawEllipse(c, r, r);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(0x86, 0x89, 0x96), 2.5 * k));
        p.drawEllipse(c, r, r);
        p.drawRoundedRect(QRectF(c.x() - r * 0.35, c.y() - r * 0.35, r * 0.7, r * 0.7), r * 0.15, r * 0.15);
        p.setPen(Qt::NoPen);
    }
    if (look.grille) {
        // Speaker grille: a field of dots under the screen, plus the top keys.
        const QRectF area(s.left() + 6 * k, s.bottom() + 22 * k, s.width() - 12 * k, look.bottom * k - 52 * k);
        const int cols = 15;
        const int rows = 4;
        p.setBrush(QColor(0x9c, 0xa2, 0xbc));
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                // Odd rows move half a cell to the right. Offsets of 0.25 and 0.75 keep equal
                // margins at both ends: with cells about 15.5 wide the outer dots sit 3.9 from the
                // border, just more than their radius of 3.2.
                const qreal x = area.left() + area.width() * (c + (r % 2 ? 0.75 : 0.25)) / cols;
                const qreal y = area.top() + area.height() * (r + 0.5) / rows;
                p.drawEllipse(QPointF(x, y), 3.2 * k, 3.2 * k);
            }
        }
        p.setBrush(colour::purple);
        p.drawRoundedRect(QRectF(body.center().x() - 30 * k, body.bottom() - 20 * k, 60 * k, 6 * k), 3 * k, 3 * k);
        // Feet.
        p.setBrush(QColor(0x9a, 0x9e, 0xb2));
        // The feet reach 6 below the body, and both are inset by 36, since 80 - 44 = 36.
        p.drawRoundedRect(QRectF(body.left() + 36 * k, body.bottom() - 2 * k, 44 * k, 8 * k), 4 * k, 4 * k);
        p.drawRoundedRect(QRectF(body.right() - 80 * k, body.bottom() - 2 * k, 44 * k, 8 * k), 4 * k, 4 * k);
    }
    if (look.pinhole) {
        p.setBrush(QColor(0x0e, 0x0a, 0x24, 200));
        p.drawEllipse(pinholeCentre(body), 2.6 * k, 2.6 * k);
    }
    p.restore();
}

QImage deviceCard(Model model)
{
    QImage image = canvas(280, 230);
    QPainter p(&image);
    prepare(p);
    const QSizeF size = deviceSize(model);
    // Raised by 6 to leave room for the shadow, which is drawn before the device so that the body
    // covers its upper part.
    const QPointF centre(image.width() / 2.0, image.height() / 2.0 - 6);
    const QRectF body(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
    dropShadow(p, QPointF(centre.x(), body.bottom() + 6), size.width() * 1.05, 30);
    drawDevice(p, model, body);
    return image;
}

QImage sidePreview(Model model, bool showLeftPart)
{
    QImage image = canvas(130, 230);
    QPainter p(&image);
    prepare(p);
    // Neighbours sit a little smaller than the chosen device, as in a carousel.
    const QSizeF size = deviceSize(model) * 0.88;
    const qreal cy = image.height() / 2.0 - 6;
    // Most of the body shows; the rest is past the page edge.
    const qreal shown = size.width() * 0.7;
    // Places the body so that 70 percent of its width is on the canvas and the canvas edge cuts
    // off the rest. A scaled Orvo4 is about 172 wide and shows 121: at a width of 260 its left
    // edge lies at 139, or at -52 when the right part shows.
    const qreal x = showLeftPart ? image.width() - shown : shown - size.width();
    const QRectF body(x, cy - size.height() / 2, size.width(), size.height());
    dropShadow(p, QPointF(body.center().x(), body.bottom() + 6), size.width() * 1.05, 28);
    drawDevice(p, model, body);
    return image;
}

// White fade with the same canvas size as sidePreview, so the two can be laid over each other
// exactly.
QImage overlay(bool opaqueAtLeft)
{
    QImage image = canvas(130, 230);
    QPainter p(&image);
    QLinearGradient g(0, 0, image.width(), 0);
    const qreal from = opaqueAtLeft ? 0.0 : 1.0;
    const qreal to = 1.0 - from;
    g.setColorAt(from, QColor(255, 255, 255, 255));
    // Stops are given as distances from the opaque side, so one formula serves both directions: 0,
    // 0.2, 0.6, 1 from the left, or 1, 0.8, 0.4, 0 when mirrored. Qt sorts stops by position, so
    // the descending order does no harm.
    g.setColorAt(from + (to - from) * 0.2, QColor(255, 255, 255, 190));
    g.setColorAt(from + (to - from) * 0.6, QColor(255, 255, 255, 80));
    g.setColorAt(to, QColor(255, 255, 255, 0));
    p.fillRect(image.rect(), g);
    return image;
}

} // namespace art
