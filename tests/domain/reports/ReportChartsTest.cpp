#include "domain/reports/ReportCharts.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace sapor;

namespace {

const QColor markerColour(0x10, 0xB9, 0x81);
const QColor trackColour(0xF3, 0xF4, 0xF6);

QImage painted(QSize size, const std::function<void(QPainter&, const QRectF&)>& paint)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    paint(painter, QRectF(QPointF(0, 0), size));
    return image;
}

QColor at(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y);
}

} // namespace

TEST(ZScoreBar, MarkerSitsAtItsClampedPositionWholeInsideTheTrack)
{
    // A 400 × 18 track: the marker is 36 wide, so its centre runs from 18 to 382.
    const struct
    {
        double z;
        int markerX;    // a column inside the marker
        int trackOnlyX; // a column the marker does not reach
    } cases[] = {
        {-6, 1, 60},     // beyond −4: at the left end, whole
        {-4, 20, 60},    // −4 itself: the left end too
        {0, 200, 150},   // the middle
        {2.5, 325, 280}, // (2.5 + 4) / 8 × 400 = 325
        {9, 398, 340},   // beyond +4: at the right end, whole
    };
    for (const auto& c : cases) {
        const QImage image = painted({400, 18}, [&](QPainter& p, const QRectF& r) {
            paintZScoreBar(p, r, c.z, markerColour, QString());
        });
        EXPECT_EQ(at(image, c.markerX, 3), markerColour) << "z " << c.z;
        EXPECT_EQ(at(image, c.trackOnlyX, 3), trackColour) << "z " << c.z;
    }
}

TEST(KerrRing, SegmentsRunClockwiseFromTwelveInProportion)
{
    const RingSegment segments[] = {{Qt::red, 1}, {Qt::blue, 3}};
    const QImage image = painted({200, 200}, [&](QPainter& p, const QRectF& r) { paintKerrRing(p, r, segments); });
    // The ring's middle line has a radius of about 85 around (100, 100).
    EXPECT_EQ(at(image, 160, 40), QColor(Qt::red));  // half past one: inside the first quarter
    EXPECT_EQ(at(image, 40, 160), QColor(Qt::blue)); // half past seven
    EXPECT_EQ(at(image, 160, 160), QColor(Qt::blue)); // half past four
    EXPECT_EQ(at(image, 100, 100), QColor(Qt::white)); // the hole

    const RingSegment nothing[] = {{Qt::red, 0}, {Qt::blue, 0}};
    const QImage empty = painted({200, 200}, [&](QPainter& p, const QRectF& r) { paintKerrRing(p, r, nothing); });
    EXPECT_EQ(empty.convertToFormat(QImage::Format_RGB32), painted({200, 200}, [](QPainter&, const QRectF&) {}));
}

TEST(Somatochart, CoordinatesFallOnTheChartSquare)
{
    const struct
    {
        double x, y;
        QPointF expected;
    } cases[] = {
        {0, 0, {50, 100 - 10.0 / 22 * 100}},
        {-8, -10, {0, 100}},
        {8, 12, {100, 0}},
        {-3.2, 4.1, {30, 100 - 14.1 / 22 * 100}},
    };
    for (const auto& c : cases) {
        const QPointF position = somatochartPosition(c.x, c.y);
        EXPECT_NEAR(position.x(), c.expected.x(), 1e-9);
        EXPECT_NEAR(position.y(), c.expected.y(), 1e-9);
    }
}

TEST(Somatochart, PointOnlyWhenTheMeasurementHasOne)
{
    const SomatochartLabels labels{QStringLiteral("Endo"), QStringLiteral("Ecto"), QStringLiteral("Meso")};
    const auto chart = [&](std::optional<QPointF> position) {
        return painted({320, 320}, [&](QPainter& p, const QRectF& r) { paintSomatochart(p, r, position, labels); });
    };
    // (0, 0) on the chart square: 5 % margins, so x 16 + 0.5 × 288, y 16 + 0.545 × 288.
    const QPointF centre = somatochartPosition(0, 0);
    EXPECT_EQ(at(chart(centre), 163, 173), QColor(0xEF, 0x44, 0x44));
    EXPECT_NE(at(chart(std::nullopt), 163, 173), QColor(0xEF, 0x44, 0x44));
}
