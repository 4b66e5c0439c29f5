// Logo, step markers, arrows, buttons and the window icon.
#include "art.h"

#include <QLinearGradient>

namespace art {

// Builds the word as a path first, because its measured width decides where the mark starts: mark,
// gap and word are summed and the leftover width is split evenly. The layout then works in image
// pixels, so the mark stays 100 px however canvas scales the label size.
QImage kelvraLogo()
{
    QImage image = canvas(224, 72);
    QPainter p(&image);
    prepare(p);

    // Word first, so the mark and word can be centred as one group.
    const QFont font = boldFont(76);
    QPainterPath word = textPath(QStringLiteral("kelvra"), font);
    const qreal mark = 100;
    const qreal gap = 22;
    // The bounds are those of the outline, so their left edge need not be 0 and their top lies
    // above the baseline. Both offsets are taken out again when the word is moved into place.
    const QRectF wb = word.boundingRect();
    const qreal left = (image.width() - (mark + gap + wb.width())) / 2;
    const qreal cy = image.height() / 2.0;

    // Mark: a disc with a K cut out of it, so the picture stays one colour.
    QPainterPath disc;
    disc.addEllipse(QRectF(left, cy - mark / 2, mark, mark));
    QPainterPath k;
    const qreal bx = left + mark * 0.34;
    // The stem is 12 px wide around bx and 60 px tall, which matches the stroke width of the arms.
    k.addRoundedRect(QRectF(bx - 6, cy - mark * 0.3, 12, mark * 0.6), 6, 6);
    QPainterPathStroker stroker;
    stroker.setWidth(12);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    QPainterPath chevron;
    chevron.moveTo(left + mark * 0.7, cy - mark * 0.3);
    // The corner sits 12 px right of the stem's centre. With a 12 px round-joined stroke it
    // reaches back to bx + 6, exactly the stem's right edge, so arms and stem touch.
    chevron.lineTo(bx + 12, cy);
    chevron.lineTo(left + mark * 0.7, cy + mark * 0.3);
    // createStroke turns the open line into an area. Without that step, united and subtracted
    // would work on the region the line encloses, not on its thickness.
    k = k.united(stroker.createStroke(chevron));
    p.fillPath(disc.subtracted(k), Qt::white);

    // Subtracting wb.left() puts the first visible edge right after the gap, and subtracting the
    // centre's y aligns the middle of the outline with the mark, plus a 2 px nudge downwards.
    word.translate(left + mark + gap - wb.left(), cy - wb.center().y() + 2);
    p.fillPath(word, Qt::white);
    return image;
}

QImage selectionFrame()
{
    QImage image = canvas(280, 230);
    QPainter p(&image);
    prepare(p);
    // The 5 px pen spreads 2.5 px to either side of this rectangle, so an inset of 6 keeps the
    // border clear of the image edge.
    const QRectF frame = QRectF(image.rect()).adjusted(6, 6, -6, -6);
    QLinearGradient fill(frame.topLeft(), frame.bottomLeft());
    fill.setColorAt(0.0, withAlpha(colour::blue, 14));
    // Both stops are nearly transparent, so what lies beneath the frame still shows through,
    // slightly more tinted towards the bottom.
    fill.setColorAt(1.0, withAlpha(colour::blue, 34));
    p.setPen(QPen(colour::blue, 5));
    p.setBrush(fill);
    p.drawRoundedRect(frame, 40, 40);
    // An inner hairline softens the frame's inside edge.
    p.setPen(QPen(withAlpha(colour::lightBlue, 120), 3));
    p.setBrush(Qt::NoBrush);
    // Radius 34 is the outer 40 less the 6 px inset, which keeps the two corner curves concentric.
    p.drawRoundedRect(frame.adjusted(6, 6, -6, -6), 34, 34);

    const QPointF badge(frame.right() - 34, frame.top() + 34);
    p.setPen(Qt::NoPen);
    p.setBrush(colour::blue);
    p.drawEllipse(badge, 20, 20);
    // The box is centred on the badge: 9 is half of 18 and 7 is half of 14.
    strokeCheck(p, QRectF(badge.x() - 9, badge.y() - 7, 18, 14), Qt::white, 4.5);
    return image;
}

namespace {

// Draws the disc shared by the step markers. An invalid ring colour, as a default QColor gives,
// means no outline.
QImage stepBase(const QColor& fill, const QColor& ring)
{
    QImage image = canvas(48, 48);
    QPainter p(&image);
    prepare(p);
    const QPointF c(image.width() / 2.0, image.height() / 2.0);
    p.setBrush(fill);
    if (ring.isValid())
        p.setPen(QPen(ring, 3.5));
    else
        p.setPen(Qt::NoPen);
    // Radius 44 plus half the 3.5 px pen reaches 45.75, which fits the 48 px half width of the
    // canvas at a kScale of 2.
    p.drawEllipse(c, 44, 44);
    return image;
}

} // namespace

QImage stepSelected(int digit)
{
    QImage image = stepBase(colour::purple, QColor());
    QPainter p(&image);
    // Render hints belong to the painter and not to the image, so this second painter has to be
    // prepared again.
    prepare(p);
    fillCentredText(p, QPointF(48, 48), QString::number(digit), boldFont(46), Qt::white);
    return image;
}

QImage stepNotReached(int digit)
{
    QImage image = stepBase(Qt::white, colour::grey);
    QPainter p(&image);
    prepare(p);
    fillCentredText(p, QPointF(48, 48), QString::number(digit), boldFont(46), colour::grey);
    return image;
}

QImage stepDone()
{
    QImage image = stepBase(colour::purple, QColor());
    QPainter p(&image);
    prepare(p);
    // The box runs from 29 to 67 and from 33 to 63, so it is centred on 48, 48 like the digits.
    strokeCheck(p, QRectF(29, 33, 38, 30), Qt::white, 8);
    return image;
}

QImage chevron(bool pointsLeft, bool pressed)
{
    QImage image = canvas(20, 60);
    QPainter p(&image);
    prepare(p);
    if (pressed) {
        // The pressed plate goes down first so that the arrow lands on top of it.
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(colour::blue, 36));
        p.drawRoundedRect(QRectF(2, 18, 36, 84), 14, 14);
    }
    const qreal half = 24;
    const qreal depth = 13;
    // The arrow is centred on x = 20 for both directions. Pointing left, the tip is at 13.5 and
    // the back at 26.5; pointing right, the two swap.
    const qreal tip = pointsLeft ? 20 - depth / 2 : 20 + depth / 2;
    const qreal back = pointsLeft ? tip + depth : tip - depth;
    QPainterPath path;
    path.moveTo(back, 60 - half);
    path.lineTo(tip, 60);
    path.lineTo(back, 60 + half);
    p.setPen(QPen(pressed ? colour::bluePressed : colour::blue, 4.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    return image;
}

QImage lineButton(bool pressed)
{
    QImage image = canvas(120, 34);
    QPainter p(&image);
    prepare(p);
    // Uniform edges and small corners: the picture is stretched as a border image.
    p.setPen(QPen(colour::outline, 3));
    p.setBrush(pressed ? colour::pressedFill : colour::white);
    // The inset of 1.5 is half the pen width, so the outline keeps its full thickness at the image
    // edge.
    p.drawRoundedRect(QRectF(image.rect()).adjusted(1.5, 1.5, -1.5, -1.5), 10, 10);
    return image;
}

QImage appIcon(int size)
{
    // The size here is in real pixels, so the image is made directly and not through canvas, which
    // would multiply it by kScale.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    prepare(p);
    // The rest is drawn in a 256-unit square. At size 16 one pixel covers 16 units, so a 15-unit
    // line would be thinner than a pixel; tiny icons therefore get a 20-unit ring.
    p.scale(size / 256.0, size / 256.0);
    const bool tiny = size < 32;

    const QRectF tile(8, 8, 240, 240);
    QLinearGradient g(tile.topLeft(), tile.bottomRight());
    g.setColorAt(0.0, QColor(0x6a, 0x3c, 0xff));
    g.setColorAt(1.0, colour::purplePressed);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(tile, 56, 56);

    // Refresh ring: two arcs chasing each other around the device.
    const QPointF c(128, 128);
    const qreal r = 86;
    const qreal w = tiny ? 20 : 15;
    p.setPen(QPen(colour::lightBlue, w, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QRectF ring(c.x() - r, c.y() - r, 2 * r, 2 * r);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // arcs cover 110 to 240 and 290 to 60 degrees, leaving two gaps of 50 degrees for the arrow
    // heads.
    p.drawArc(ring, 110 * 16, 130 * 16);
    p.drawArc(ring, 290 * 16, 130 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(colour::lightBlue);
    for (const qreal angle : {110.0, 290.0}) {
        // Arrow head at the arc's start, pointing clockwise.
        p.save();
        p.translate(c);
        // A positive painter rotation turns clockwise while arc angles run the other way, hence
        // the minus sign. Moving by r along the turned x axis then lands on the arc's start.
        p.rotate(-angle);
        p.translate(r, 0);
        QPainterPath head;
        head.moveTo(-w * 1.6, 0);
        head.lineTo(w * 1.6, 0);
        head.lineTo(0, w * 1.9);
        head.closeSubpath();
        p.drawPath(head);
        p.restore();
    }

    // Device.
    const QRectF body(c.x() - 40, c.y() - 64, 80, 128);
    p.setBrush(Qt::white);
    p.drawRoundedRect(body, 18, 18);
    const QRectF screen = body.adjusted(9, 14, -9, -18);
    QLinearGradient sg(screen.topLeft(), screen.bottomRight());
    sg.setColorAt(0.0, colour::blue);
    sg.setColorAt(1.0, colour::purple);
    p.setBrush(sg);
    p.drawRoundedRect(screen, 8, 8);
    // At 16 px the 8-unit arrow stroke would be half a pixel wide, so the tiny icon leaves out the
    // arrow and the bar below the screen.
    if (!tiny) {
        // Down arrow on the screen: new firmware coming in.
        p.setPen(QPen(Qt::white, 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF sc = screen.center();
        p.drawLine(QPointF(sc.x(), sc.y() - 22), QPointF(sc.x(), sc.y() + 14));
        QPainterPath v;
        v.moveTo(sc.x() - 14, sc.y());
        v.lineTo(sc.x(), sc.y() + 14);
        v.lineTo(sc.x() + 14, sc.y());
        p.drawPath(v);
        p.setPen(Qt::NoPen);
        p.setBrush(colour::lightBlue);
        p.drawRoundedRect(QRectF(body.center().x() - 12, body.bottom() - 12, 24, 5), 2.5, 2.5);
    }
    return image;
}

} // namespace art
