// The larger illustrations: the language page backdrop and the connect and finish scenes.
#include "art.h"

#include <QLinearGradient>
#include <QRadialGradient>

namespace art {
namespace {

// A device outline for the backdrop: only a hint of the product, never a focus.
void silhouette(QPainter& p, const QRectF& body, qreal radius, qreal angle, const QColor& colour, qreal width)
{
    p.save();
    // The origin moves to the body's centre, so the rotation turns the outline about its own
    // middle and its place stays put.
    p.translate(body.center());
    p.rotate(angle);
    const QRectF local(-body.width() / 2, -body.height() / 2, body.width(), body.height());
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour, width));
    p.drawRoundedRect(local, radius, radius);
    // The inner outline is inset by 9% of the width at the sides and 2.4 times that at top and
    // bottom: a body 150 wide gets 13.5 and 32.4.
    const qreal inset = body.width() * 0.09;
    p.drawRoundedRect(local.adjusted(inset, inset * 2.4, -inset, -inset * 2.4), radius * 0.4, radius * 0.4);
    p.restore();
}

// The lower edge of the dark upper area of the language page, right to left: it sweeps
// low at the sides, where nothing sits, and stays high above the START button.
void introEdge(QPainterPath& path, qreal width, qreal shift)
{
    // Continues a path whose current point is already on the right. Only this first x follows the
    // width; the curve's other x values are fixed pixels laid out for an 1800 px canvas. The shift
    // moves the whole edge down, so 40 starts it at 940 and ends it at 1040.
    path.lineTo(width, 900 + shift);
    path.cubicTo(1620, 770 + shift, 1420, 700 + shift, 1120, 716 + shift);
    path.cubicTo(860, 730 + shift, 640, 748 + shift, 420, 800 + shift);
    path.cubicTo(230, 848 + shift, 90, 950 + shift, 0, 1000 + shift);
}

// Closes the edge over the top of the page. Since a larger shift only lowers the edge, a shape
// with a smaller shift fits inside one with a larger shift.
QPainterPath introDark(qreal width, qreal shift)
{
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(width, 0);
    introEdge(path, width, shift);
    path.closeSubpath();
    return path;
}

void backdropBlob(QPainter& p, const QPointF& c, qreal r)
{
    QRadialGradient g(c, r);
    g.setColorAt(0.0, QColor(0xe4, 0xeb, 0xff));
    g.setColorAt(0.75, colour::tint);
    // Fades to the same tint at zero alpha, so the blob's rim melts into the transparent canvas
    // without a change of hue.
    g.setColorAt(1.0, withAlpha(colour::tint, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(c, r, r);
}

// The origin is the centre of the top left dot, not a corner of the grid: 9 columns at step 28
// reach 224 px to its right. Pen and brush stay changed for the caller.
void dots(QPainter& p, const QPointF& origin, int cols, int rows, qreal step, qreal r, const QColor& colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            p.drawEllipse(QPointF(origin.x() + x * step, origin.y() + y * step), r, r);
}

// USB-C plug seen from the front, its metal tip pointing up at `tip`.
void plugUp(QPainter& p, const QPointF& tip, qreal k)
{
    // All measures grow with k from the tip's top centre. The metal spans 0 to 14 k and the
    // housing 12 k to 56 k, so they overlap by 2 k and show no seam. Pen and brush are left
    // changed.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xb9, 0xbe, 0xcc));
    p.drawRoundedRect(QRectF(tip.x() - 11 * k, tip.y(), 22 * k, 14 * k), 4 * k, 4 * k);
    QLinearGradient g(tip.x() - 18 * k, 0, tip.x() + 18 * k, 0);
    g.setColorAt(0.0, QColor(0x3a, 0x3d, 0x52));
    g.setColorAt(1.0, QColor(0x22, 0x24, 0x36));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(tip.x() - 18 * k, tip.y() + 12 * k, 36 * k, 44 * k), 9 * k, 9 * k);
    p.setBrush(colour::blue);
    p.drawRoundedRect(QRectF(tip.x() - 8 * k, tip.y() + 22 * k, 16 * k, 4 * k), 2 * k, 2 * k);
}

} // namespace

// Painted strictly back to front: light page, coloured bands, dark area, decorations clipped to
// it, and last the thin line along its edge.
QImage introBackground()
{
    QImage image = canvas(900, 620);
    const qreal W = image.width();
    const qreal H = image.height();
    QPainter p(&image);
    prepare(p);

    // Light lower page: the START button and the black texts sit here.
    QLinearGradient light(0, 0, 0, H);
    // The first stop is at 0.55, so above 55% of the height the page keeps this one colour and the
    // change happens only below.
    light.setColorAt(0.55, QColor(0xfa, 0xfb, 0xff));
    light.setColorAt(1.0, colour::page);
    p.fillRect(image.rect(), light);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xe9, 0xec, 0xf8));
    // The centres are fractions of the canvas while the radii are plain pixels, so the discs
    // partly run off its edges.
    p.drawEllipse(QPointF(W * 0.06, H * 0.84), 180, 180);
    p.drawEllipse(QPointF(W * 0.95, H * 0.74), 140, 140);
    p.setBrush(QColor(0xf0, 0xf2, 0xfb));
    p.drawEllipse(QPointF(W * 0.86, H * 0.96), 190, 190);

    // Layered bands under the dark area: blue, then a lighter echo.
    p.fillPath(introDark(W, 40), withAlpha(colour::lightBlue, 110));
    // The lowest band is painted first and each later shape covers it except for a strip: 22 px of
    // the lighter echo remain below the blue, and 18 px of blue below the dark area.
    p.fillPath(introDark(W, 18), colour::blue);

    const QPainterPath dark = introDark(W, 0);
    QLinearGradient g(0, 0, W, 900);
    g.setColorAt(0.0, QColor(0x19, 0x08, 0x66));
    g.setColorAt(0.55, QColor(0x2e, 0x00, 0xb0));
    g.setColorAt(1.0, QColor(0x3a, 0x1c, 0xe8));
    p.fillPath(dark, g);

    p.save();
    // The glow, discs, dots and outlines would otherwise spill onto the light page. The matching
    // restore removes the clip again.
    p.setClipPath(dark);
    // Soft light sources behind the title.
    QRadialGradient glow(QPointF(W / 2, 330), 700);
    glow.setColorAt(0.0, QColor(0x6a, 0x4c, 0xff, 120));
    glow.setColorAt(1.0, QColor(0x6a, 0x4c, 0xff, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    // The ellipse has the gradient's own centre and radius, so it ends exactly where the glow has
    // faded to nothing.
    p.drawEllipse(QPointF(W / 2, 330), 700, 700);
    p.setBrush(QColor(255, 255, 255, 10));
    p.drawEllipse(QPointF(-60, 80), 360, 360);
    p.drawEllipse(QPointF(W + 40, 640), 420, 420);
    p.setBrush(withAlpha(colour::blue, 40));
    p.drawEllipse(QPointF(W * 0.83, -40), 260, 260);

    dots(p, QPointF(1450, 70), 9, 5, 28, 3.2, QColor(255, 255, 255, 45));
    dots(p, QPointF(120, 380), 6, 4, 28, 3.2, QColor(255, 255, 255, 30));

    // Faint outlines of the product family in the top corners.
    silhouette(p, QRectF(150, 40, 150, 260), 28, -14, QColor(255, 255, 255, 46), 4);
    // A negative top lets this outline hang over the upper edge, where the image cuts it off.
    silhouette(p, QRectF(360, -60, 120, 200), 24, 10, QColor(255, 255, 255, 26), 3);
    silhouette(p, QRectF(1470, 150, 170, 280), 30, 16, QColor(255, 255, 255, 40), 4);
    silhouette(p, QRectF(1280, -70, 130, 210), 24, -8, QColor(255, 255, 255, 22), 3);
    p.restore();

    // A thin light line along the edge.
    QPainterPath crest(QPointF(W, 890));
    introEdge(crest, W, -10);
    p.save();
    // Clipped again because the earlier restore dropped the clip; the line stays within the dark
    // area.
    p.setClipPath(dark);
    p.setPen(QPen(QColor(255, 255, 255, 40), 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(crest);
    p.restore();
    return image;
}

// The laptop is painted first, then cable, shadow, plug and device, and finally the marks that lie
// on the device. Changing that order would uncover joints that rely on being overlapped.
QImage connectScene()
{
    QImage image = canvas(450, 200);
    QPainter p(&image);
    prepare(p);

    backdropBlob(p, QPointF(270, 200), 190);
    dots(p, QPointF(40, 300), 4, 3, 22, 3, withAlpha(colour::lightBlue, 150));

    // Laptop on the right, showing the tool.
    const QRectF lid(560, 66, 290, 188);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2b, 0x2b, 0x3c));
    p.drawRoundedRect(lid, 16, 16);
    // The lower margin is 16 instead of 12, giving the lid a slightly heavier chin.
    const QRectF display = lid.adjusted(12, 12, -12, -16);
    p.setBrush(colour::page);
    p.drawRoundedRect(display, 6, 6);
    const QRectF window = display.adjusted(22, 18, -22, -18);
    p.setBrush(Qt::white);
    p.drawRoundedRect(window, 6, 6);
    p.save();
    // The title bar is a plain rectangle, so the clip cuts its upper corners to the window's
    // rounding.
    p.setClipPath(roundedRect(window, 6));
    p.fillRect(QRectF(window.left(), window.top(), window.width(), 22), colour::purple);
    p.restore();
    for (int i = 0; i < 5; ++i) {
        // The first two of the five dots are filled, like a tool that has reached its second step.
        p.setBrush(i < 2 ? colour::purple : QColor(0xd6, 0xd8, 0xe4));
        p.drawEllipse(QPointF(window.left() + 40 + i * 38, window.top() + 48), 8, 8);
    }
    p.setBrush(QColor(0xe4, 0xe7, 0xf2));
    p.drawRoundedRect(QRectF(window.left() + 26, window.top() + 82, window.width() - 52, 10), 5, 5);
    p.setBrush(colour::blue);
    // The blue part repeats the grey track's origin and height but only 55% of its width: with the
    // window 222 px wide, 93.5 of 170.
    p.drawRoundedRect(QRectF(window.left() + 26, window.top() + 82, (window.width() - 52) * 0.55, 10), 5, 5);
    p.setBrush(QColor(0xe4, 0xe7, 0xf2));
    p.drawRoundedRect(QRectF(window.left() + 26, window.top() + 104, 90, 8), 4, 4);
    QPainterPath base;
    // The base is wider than the lid by 26 px on both sides at the top and narrows to 14 px, with
    // curves rounding its lower corners.
    base.moveTo(lid.left() - 26, lid.bottom() + 2);
    base.lineTo(lid.right() + 26, lid.bottom() + 2);
    base.lineTo(lid.right() + 14, lid.bottom() + 22);
    base.quadTo(lid.right() + 10, lid.bottom() + 26, lid.right(), lid.bottom() + 26);
    base.lineTo(lid.left(), lid.bottom() + 26);
    base.quadTo(lid.left() - 10, lid.bottom() + 26, lid.left() - 14, lid.bottom() + 22);
    base.closeSubpath();
    QLinearGradient bg(0, lid.bottom(), 0, lid.bottom() + 26);
    bg.setColorAt(0.0, QColor(0xdc, 0xdf, 0xea));
    bg.setColorAt(1.0, QColor(0xb4, 0xb8, 0xc8));
    p.fillPath(base, bg);
    p.setBrush(QColor(0xa0, 0xa4, 0xb6));
    p.drawRoundedRect(QRectF(lid.center().x() - 34, lid.bottom() + 2, 68, 7), 3, 3);

    // Device with its cable running to the laptop.
    const QSizeF size = deviceSize(Model::Orvo4) * 0.8;
    const QRectF body(250, 34, size.width(), size.height());
    // Matches the 0.8 applied to the device size, so plug and device keep their proportions.
    const qreal k = 0.8;
    QPainterPath cable;
    // The cable starts 40 k below the body, while the plug painted later reaches down to 44 k and
    // so hides the cable's round end.
    cable.moveTo(body.center().x(), body.bottom() + 40 * k);
    cable.cubicTo(body.center().x(), 384, 470, 376, 520, 320);
    // The control points on both sides of 520, 320 lie on nearly the same slope, so the two curves
    // join without a visible kink. The cable ends 2 px below the laptop's base.
    cable.cubicTo(548, 290, 560, 286, 548 + 18, 282);
    p.setPen(QPen(QColor(0x2e, 0x31, 0x46), 7, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(cable);
    // The shadow goes under both plug and device, so it has to be painted before them.
    dropShadow(p, QPointF(body.center().x(), body.bottom() + 4), size.width() * 1.1, 22, 50);
    // The plug goes in before the body so its metal tip disappears into the port.
    plugUp(p, QPointF(body.center().x(), body.bottom() - 12 * k), k);
    drawDevice(p, Model::Orvo4, body, Screen::Off);
    // Logo glow on the dark screen: the device is in recovery, waiting.
    const QPointF sc(body.center().x(), body.center().y() - 10);
    // Has to come after drawDevice, which would otherwise paint over the glow and the symbol.
    p.setPen(Qt::NoPen);
    QRadialGradient halo(sc, 50);
    halo.setColorAt(0.0, withAlpha(colour::blue, 110));
    halo.setColorAt(1.0, withAlpha(colour::blue, 0));
    p.setBrush(halo);
    p.drawEllipse(sc, 50, 50);
    p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The shaft ends 1 px above the arrow's point, so its round cap merges with the head. The
    // separate bar lies 13 px further down.
    p.drawLine(QPointF(sc.x(), sc.y() - 18), QPointF(sc.x(), sc.y() + 12));
    QPainterPath arrow;
    arrow.moveTo(sc.x() - 12, sc.y() + 1);
    arrow.lineTo(sc.x(), sc.y() + 13);
    arrow.lineTo(sc.x() + 12, sc.y() + 1);
    p.drawPath(arrow);
    p.drawLine(QPointF(sc.x() - 16, sc.y() + 26), QPointF(sc.x() + 16, sc.y() + 26));

    // The pinhole on the side, ringed, with a pin coming in towards it.
    const QPointF hole = pinholeCentre(body);
    // Three rings of radius 40, 27 and 14 grow stronger towards the hole and lead the eye inwards.
    // They and the pin are placed relative to the hole, so they follow when the body moves.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withAlpha(colour::purple, 50), 3));
    p.drawEllipse(hole, 40, 40);
    p.setPen(QPen(withAlpha(colour::purple, 110), 3));
    p.drawEllipse(hole, 27, 27);
    p.setPen(QPen(colour::purple, 3.5));
    p.drawEllipse(hole, 14, 14);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x0e, 0x0a, 0x24));
    p.drawEllipse(hole, 4, 4);

    // The tip stops 20 px left of the hole, just outside the inner ring of radius 14, so the pin
    // reads as not yet inserted.
    const QPointF pinTip(hole.x() - 20, hole.y() + 4);
    const QPointF pinEnd(pinTip.x() - 150, pinTip.y() + 34);
    QLinearGradient metal(pinEnd, pinTip);
    metal.setColorAt(0.0, QColor(0x8b, 0x90, 0xa6));
    metal.setColorAt(1.0, QColor(0xc8, 0xcc, 0xd8));
    // The gradient is used as the pen's brush, so the line itself shades from the handle to the
    // lighter tip.
    p.setPen(QPen(QBrush(metal), 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(pinEnd, pinTip);
    // Handle of the pin tool.
    p.save();
    p.translate(pinEnd);
    // The pin rises 34 px over 150 px, which is an angle of about 12.8 degrees. Negative turns
    // counter-clockwise, so the handle lines up with the pin.
    p.rotate(-12.8);
    p.setPen(Qt::NoPen);
    p.setBrush(colour::purple);
    // The handle reaches from -58 to 8 along the pin, so it covers the pin's end by 8 px.
    p.drawRoundedRect(QRectF(-58, -12, 66, 24), 12, 12);
    p.setBrush(QColor(255, 255, 255, 70));
    p.drawRoundedRect(QRectF(-50, -7, 40, 5), 2.5, 2.5);
    p.restore();
    // Motion marks: push the pin in.
    p.setPen(QPen(withAlpha(colour::blue, 170), 4, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 2; ++i) {
        const qreal off = 18 + i * 14;
        // 16 and 9 are how far the pin lies below its tip at 70 and 40 px behind it. Subtracting
        // off therefore places the marks about 18 and 32 px above the pin, running along it.
        p.drawLine(QPointF(pinTip.x() - 70, pinTip.y() + 16 - off), QPointF(pinTip.x() - 40 + i * 8, pinTip.y() + 9 - off));
    }
    return image;
}

// Shares its canvas size and backdrop with finishedScene, but shows the progress screen and leaves
// the plug apart from the device.
QImage restartScene()
{
    QImage image = canvas(660, 294);
    QPainter p(&image);
    prepare(p);
    const qreal W = image.width();

    backdropBlob(p, QPointF(W / 2, 300), 270);
    dots(p, QPointF(300, 70), 5, 4, 24, 3.4, withAlpha(colour::lightBlue, 170));
    dots(p, QPointF(920, 420), 5, 4, 24, 3.4, withAlpha(colour::lightBlue, 170));
    p.setPen(QPen(withAlpha(colour::blue, 60), 4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(W / 2 + 230, 150), 26, 26);
    p.drawEllipse(QPointF(W / 2 - 250, 430), 16, 16);

    const QSizeF size = deviceSize(Model::Orvo4) * 1.2;
    // Half the scaled device width is taken off the middle, so the body stays centred if the scale
    // changes.
    const QRectF body(W / 2 - size.width() / 2, 40, size.width(), size.height());
    dropShadow(p, QPointF(body.center().x(), body.bottom() + 6), size.width() * 1.1, 28, 55);
    drawDevice(p, Model::Orvo4, body, Screen::Progress, 0.7);

    // The cable has been pulled out: plug below with a little gap and an arrow.
    const qreal k = 1.2;
    // Leaves 26 px between body and plug, whereas connectScene pushes the tip into the body.
    const QPointF tip(body.center().x(), body.bottom() + 26);
    p.setPen(QPen(QColor(0x2e, 0x31, 0x46), 8, Qt::SolidLine, Qt::RoundCap));
    // Starts at 50 k, within the 56 k long plug painted next, and runs 10 px past the image's
    // lower edge, so neither round end shows.
    p.drawLine(QPointF(tip.x(), tip.y() + 50 * k), QPointF(tip.x(), image.height() + 10));
    plugUp(p, tip, k);
    p.setPen(QPen(colour::blue, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The same arrow is drawn 58 px to the left and right of the tip, well clear of the plug,
    // whose half width is 18 * 1.2 = 21.6 px.
    for (const qreal side : {-1.0, 1.0}) {
        const qreal x = tip.x() + side * 58;
        p.drawLine(QPointF(x, tip.y() + 4), QPointF(x, tip.y() + 44));
        QPainterPath head;
        head.moveTo(x - 10, tip.y() + 34);
        head.lineTo(x, tip.y() + 44);
        head.lineTo(x + 10, tip.y() + 34);
        p.drawPath(head);
    }
    // Little sparks where the plug left the port.
    sparkle(p, QPointF(tip.x() - 90, tip.y() - 4), 9, colour::lightBlue);
    sparkle(p, QPointF(tip.x() + 92, tip.y() - 10), 7, colour::lightBlue);
    return image;
}

// The device is painted before the badge, which overlaps its right edge, and the sparkles are
// placed relative to badge and body so that they move with them.
QImage finishedScene()
{
    QImage image = canvas(660, 294);
    QPainter p(&image);
    prepare(p);
    const qreal W = image.width();

    backdropBlob(p, QPointF(W / 2, 300), 270);
    dots(p, QPointF(300, 380), 5, 4, 24, 3.4, withAlpha(colour::lightBlue, 170));
    dots(p, QPointF(920, 80), 5, 4, 24, 3.4, withAlpha(colour::lightBlue, 170));

    const QSizeF size = deviceSize(Model::Orvo4) * 1.32;
    const QRectF body(W / 2 - size.width() / 2, 42, size.width(), size.height());
    dropShadow(p, QPointF(body.center().x(), body.bottom() + 6), size.width() * 1.1, 28, 55);
    drawDevice(p, Model::Orvo4, body, Screen::Home);

    // Done badge over the top right corner.
    const QPointF badge(body.right() + 8, body.top() + 58);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(colour::purple, 40));
    // Three discs are stacked from large to small: a faint halo of 66, white at 52, and purple at
    // 44, which leaves a white ring of 8 px.
    p.drawEllipse(badge, 66, 66);
    p.setBrush(Qt::white);
    p.drawEllipse(badge, 52, 52);
    p.setBrush(colour::purple);
    p.drawEllipse(badge, 44, 44);
    // The box is centred sideways but reaches 15 px up and 17 px down, which sets the tick 1 px
    // below the badge's centre.
    strokeCheck(p, QRectF(badge.x() - 20, badge.y() - 15, 40, 32), Qt::white, 9);

    sparkle(p, QPointF(badge.x() + 92, badge.y() - 30), 16, colour::blue);
    sparkle(p, QPointF(badge.x() + 70, badge.y() + 70), 9, colour::lightBlue);
    sparkle(p, QPointF(body.left() - 70, body.top() + 60), 14, colour::lightBlue);
    sparkle(p, QPointF(body.left() - 110, body.top() + 150), 8, colour::blue);
    // The last dots rely on the pen still being off from the badge: strokeCheck restores the
    // painter's state and sparkle fills paths without touching it.
    p.setBrush(withAlpha(colour::purple, 160));
    p.drawEllipse(QPointF(body.left() - 40, body.top() + 10), 6, 6);
    p.drawEllipse(QPointF(badge.x() + 40, badge.y() + 150), 5, 5);
    return image;
}

} // namespace art
