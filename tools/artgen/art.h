// Shared palette, drawing helpers and the picture painters of the art generator.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QString>

namespace art {

// Everything is drawn at twice the size the window shows it.
constexpr int kScale = 2;

namespace colour {
const QColor purple(0x42, 0x00, 0xea);
const QColor purplePressed(0x2a, 0x00, 0x96);
const QColor blue(0x44, 0x8a, 0xff);
const QColor bluePressed(0x2a, 0x5f, 0xcc);
const QColor lightBlue(0x96, 0xbb, 0xfa);
const QColor grey(0xa8, 0xa8, 0xa8);
const QColor darkGrey(0x68, 0x68, 0x68);
const QColor page(0xf2, 0xf3, 0xf9);
const QColor white(0xff, 0xff, 0xff);
const QColor outline(0xc8, 0xc8, 0xcc);
const QColor pressedFill(0xec, 0xec, 0xf0);
const QColor glass(0x15, 0x12, 0x2b);
const QColor tint(0xee, 0xf2, 0xff); // soft backdrop behind illustrations
} // namespace colour

QColor withAlpha(QColor c, int alpha);

// A transparent canvas of the given label size, already at the drawing scale.
QImage canvas(int labelWidth, int labelHeight);
// A painter with antialiasing and smooth scaling switched on.
void prepare(QPainter& p);

QFont boldFont(qreal pixelSize);
QPainterPath textPath(const QString& text, const QFont& font);
// Fills text whose ink (not its line box) is centred on the point.
void fillCentredText(QPainter& p, const QPointF& centre, const QString& text, const QFont& font,
                     const QColor& colour);

QPainterPath roundedRect(const QRectF& r, qreal radius);
QPainterPath checkMark(const QRectF& box);
void strokeCheck(QPainter& p, const QRectF& box, const QColor& colour, qreal width);
// A soft elliptical shadow a body casts on the surface below it.
void dropShadow(QPainter& p, const QPointF& centre, qreal width, qreal height, int alpha = 60);
// Small four-pointed sparkle.
void sparkle(QPainter& p, const QPointF& centre, qreal radius, const QColor& colour);

// Devices -------------------------------------------------------------------
enum class Model { Orvo4, Orvo3, Orvo2, Orvo2Lite, Orvo, Pelta10, Quillbox };
enum class Screen { Media, Home, Progress, Off };

// Draws a device front with its body filling `body` (pixels of the canvas).
void drawDevice(QPainter& p, Model model, const QRectF& body, Screen screen = Screen::Media,
                qreal progress = 0.0);
// Body size at the chooser scale, in canvas pixels.
QSizeF deviceSize(Model model);
// Where the pinhole reset button of the Orvo4 sits for a given body.
QPointF pinholeCentre(const QRectF& body);

QImage deviceCard(Model model);
// A neighbouring model partly outside the page: the part nearest the centre.
QImage sidePreview(Model model, bool showLeftPart);
QImage overlay(bool opaqueAtLeft);

// Scenes --------------------------------------------------------------------
QImage introBackground();
QImage connectScene();
QImage restartScene();
QImage finishedScene();

// Small pieces --------------------------------------------------------------
QImage kelvraLogo();
QImage selectionFrame();
QImage stepSelected(int digit);
QImage stepNotReached(int digit);
QImage stepDone();
QImage chevron(bool pointsLeft, bool pressed);
QImage lineButton(bool pressed);
QImage appIcon(int size);

} // namespace art
