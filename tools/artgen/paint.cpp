// Drawing helpers shared by every picture.
#include "art.h"

#include <QFontMetricsF>
#include <QRadialGradient>

namespace art {

// The colour is taken by value, so shared palette colours passed in stay unchanged.
QColor withAlpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

// Takes label units but returns an image kScale times larger, and no painter scale is set, so
// callers draw in image pixels. The fill is needed because a new QImage holds undefined pixels.
QImage canvas(int labelWidth, int labelHeight)
{
    QImage image(labelWidth * kScale, labelHeight * kScale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void prepare(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::TextAntialiasing);
}

// The size is in pixels, so text does not change with the screen's resolution, and hinting is off
// so that glyph outlines are not bent to the pixel grid. Fractional sizes are rounded.
QFont boldFont(qreal pixelSize)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(qRound(pixelSize));
    font.setBold(true);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// The baseline starts at 0, 0, so the glyphs lie mostly at negative y and callers have to move the
// path.
QPainterPath textPath(const QString& text, const QFont& font)
{
    QPainterPath path;
    path.addText(0, 0, font, text);
    return path;
}

void fillCentredText(QPainter& p, const QPointF& centre, const QString& text, const QFont& font,
                     const QColor& colour)
{
    QPainterPath path = textPath(text, font);
    // Centres the visible outline and not the font's line box, so a digit sits in the middle of
    // its disc without regard to ascent or side bearings.
    path.translate(centre - path.boundingRect().center());
    p.fillPath(path, colour);
}

QPainterPath roundedRect(const QRectF& r, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// The points are fractions of the box. For the box 29, 33, 38 x 30 used by stepDone, the line goes
// from 29, 49.5 down to 42.68, 60.6 and up to 67, 35.4.
QPainterPath checkMark(const QRectF& box)
{
    QPainterPath path;
    path.moveTo(box.left(), box.top() + box.height() * 0.55);
    path.lineTo(box.left() + box.width() * 0.36, box.bottom() - box.height() * 0.08);
    path.lineTo(box.right(), box.top() + box.height() * 0.08);
    return path;
}

// The line is centred on the path, so it can spill over the box by up to half its width. Pen and
// brush are restored for the caller.
void strokeCheck(QPainter& p, const QRectF& box, const QColor& colour, qreal width)
{
    p.save();
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(checkMark(box));
    p.restore();
}

void dropShadow(QPainter& p, const QPointF& centre, qreal width, qreal height, int alpha)
{
    p.save();
    // A round gradient squeezed vertically gives an even elliptical falloff.
    p.translate(centre);
    // Width must not be zero. With width 100 and height 20 the scale is 0.2, and the circle of
    // radius 50 becomes an ellipse 20 px high.
    p.scale(1.0, height / width);
    QRadialGradient g(QPointF(0, 0), width / 2);
    g.setColorAt(0.0, QColor(30, 20, 80, alpha));
    g.setColorAt(0.55, QColor(30, 20, 80, alpha * 2 / 5));
    g.setColorAt(1.0, QColor(30, 20, 80, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(QPointF(0, 0), width / 2, width / 2);
    p.restore();
}

// Four curves join the tips. Their control points lie only 0.22 r from the centre on either axis,
// which pulls the sides inwards into a star.
void sparkle(QPainter& p, const QPointF& c, qreal r, const QColor& colour)
{
    const qreal w = r * 0.22;
    QPainterPath path;
    path.moveTo(c.x(), c.y() - r);
    path.quadTo(c.x() + w, c.y() - w, c.x() + r, c.y());
    path.quadTo(c.x() + w, c.y() + w, c.x(), c.y() + r);
    path.quadTo(c.x() - w, c.y() + w, c.x() - r, c.y());
    path.quadTo(c.x() - w, c.y() - w, c.x(), c.y() - r);
    p.fillPath(path, colour);
}

} // namespace art
