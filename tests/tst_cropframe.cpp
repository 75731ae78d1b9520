// The crop frame on plain values and images: size text, rectangle, drag clamp, press-inside
// rule, the outline, the cut-out and its place in the preview panel.
#include "photo/cropframe.h"
#include "photo/cropoutput.h"
#include "settings/error.h"

#include <QtTest>
#include <limits>

using kelumo::crop::Rect;

// Registers Rect with Qt's meta-type system so that addColumn<Rect> and QFETCH can carry it as a
// column of test data.
Q_DECLARE_METATYPE(kelumo::crop::Rect)

namespace {

// A picture whose every pixel differs from its neighbours and from white.
QImage fixture(int width, int height) {
    // The blue channel, (x + y) % 200, never goes above 199, so no pixel is white; any white pixel
    // in a result must come from the drawn outline.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 7 % 251, y * 13 % 251, (x + y) % 200));
    return image;
}

// Rect is half-open: left and top are inside, right and bottom are not. The outline is the
// one-pixel ring just inside those edges. An empty or inverted rectangle contains nothing, so it
// has no outline.
bool onOutline(const Rect& r, int x, int y) {
    if (!r.contains(x, y))
        return false;
    return x == r.left || x == r.right - 1 || y == r.top || y == r.bottom - 1;
}

// The 32-bit limits, used to check that centring, clamping and cutting saturate or refuse rather
// than wrap.
constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
constexpr auto kMax = std::numeric_limits<std::int32_t>::max();

} // namespace

// Each slot named with _data builds a table of rows, and QtTest runs the slot of the same name
// without it once per row.
class TestCropFrame : public QObject {
    Q_OBJECT
private slots:
    void parseSize_data();
    void parseSize();
    void rectAround_data();
    void rectAround();
    void drag_data();
    void drag();
    void pressInside_data();
    void pressInside();
    void outline_data();
    void outline();
    void cutOut_data();
    void cutOut();
    void cutOutRefusesAbsurdSizes();
    void framedCutOutHasWhiteEdges();
    void centredIn_data();
    void centredIn();
};

// Every row starts from 10 x 20 and gives the width, height and error message after the call.
// Fields are split on '*', and only the last two count. The width is stored before the height is
// parsed, so a bad height still keeps the new width.
void TestCropFrame::parseSize_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width"); // expected, starting from 10 x 20
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("error");

    // The exact default text gives 144 x 176 even though its height field has a suffix, as the
    // trailing-space row below shows.
    QTest::newRow("the default entry")
        << QString::fromUtf16(kelumo::crop::kDefaultSizeText) << 144 << 176 << "";
    QTest::newRow("width*height") << "145*175" << 145 << 175 << "";
    // For "100*200*300" the fields are 100, 200 and 300, and the last two become the width and
    // height, 200 x 300.
    QTest::newRow("three numbers: the last two count") << "100*200*300" << 200 << 300 << "";
    QTest::newRow("a lone number is the height") << "200" << 10 << 200 << "";
    QTest::newRow("leading space") << " 120*80" << 120 << 80 << "";
    QTest::newRow("hex, as in the settings file") << "0x10*$20" << 16 << 32 << "";
    // Unsigned hex with 0x or $ is accepted, but a sign in front makes it fail. Here the width
    // field fails first, so both 10 and 20 stay.
    QTest::newRow("signed hex width") << "-$10*20" << 10 << 20 << "'-$10' is not a valid integer value";
    QTest::newRow("signed hex height") << "30*+0x10" << 30 << 20 << "'+0x10' is not a valid integer value";
    QTest::newRow("decimal point") << "12.5*20" << 10 << 20 << "'12.5' is not a valid integer value";
    QTest::newRow("space before the star") << "120 *80" << 10 << 20 << "'120 ' is not a valid integer value";
    QTest::newRow("empty text") << "" << 10 << 20 << "'' is not a valid integer value";
    QTest::newRow("only the height fails: new width kept")
        << "150*abc" << 150 << 20 << "'abc' is not a valid integer value";
    // One extra space stops the text matching the default entry, so it is parsed field by field.
    // The width becomes 144, and the height field '176 (默认) ' fails.
    QTest::newRow("default text with a trailing space is not the default")
        << QString::fromUtf16(kelumo::crop::kDefaultSizeText) + " " << 144 << 20
        << QString::fromUtf8("'176 (默认) ' is not a valid integer value");
    // 2147483648 is one more than the largest 32-bit value, so it is refused rather than wrapped.
    QTest::newRow("beyond 32 bits") << "2147483648*1" << 10 << 20
                                    << "'2147483648' is not a valid integer value";
}

void TestCropFrame::parseSize() {
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, error);

    // These starting values must match the "starting from 10 x 20" that the data rows assume.
    std::int32_t w = 10, h = 20;
    QString message;
    try {
        kelumo::crop::parseSize(text, w, h);
    } catch (const kelumo::Error& e) {
        message = e.message();
    }
    QCOMPARE(message, error);
    QCOMPARE(w, width);
    QCOMPARE(h, height);
}

// The rectangle is centre minus half the size to centre plus half, with the halves truncated
// toward zero. For 145 x 175 at (160, 120), the halves are 72 and 87, so the edges are 88..232 and
// 33..207. For -7, the half is -3, so left is 3 and right is -3. At kMax, kMax + 5 saturates to
// kMax.
void TestCropFrame::rectAround_data() {
    QTest::addColumn<int>("cx");
    QTest::addColumn<int>("cy");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<Rect>("expected");

    QTest::newRow("default frame, later snapshots") << 160 << 120 << 144 << 176 << Rect{88, 32, 232, 208};
    QTest::newRow("default frame, first snapshot") << 159 << 119 << 144 << 176 << Rect{87, 31, 231, 207};
    QTest::newRow("odd sizes lose a pixel") << 160 << 120 << 145 << 175 << Rect{88, 33, 232, 207};
    QTest::newRow("negative sizes halve toward zero") << 0 << 0 << -7 << -7 << Rect{3, 3, -3, -3};
    QTest::newRow("saturates at the 32-bit edges")
        << kMax << kMin << 10 << 10 << Rect{kMax - 5, kMin, kMax, kMin + 5};
}

// The fields are compared one by one so that a failure names the edge that differs.
void TestCropFrame::rectAround() {
    QFETCH(int, cx);
    QFETCH(int, cy);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(Rect, expected);
    const Rect r = kelumo::crop::rectAround(cx, cy, width, height);
    QCOMPARE(r.left, expected.left);
    QCOMPARE(r.top, expected.top);
    QCOMPARE(r.right, expected.right);
    QCOMPARE(r.bottom, expected.bottom);
}

// On each axis, the new centre is press + delta, held between half the frame and picture minus
// half the frame. The lower test is applied first. Example: x = 160 + 500 = 660 with half 72
// becomes 320 - 72 = 248, and y = 620 becomes 241 - 88 = 153.
void TestCropFrame::drag_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QPoint>("pressCentre");
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<QPoint>("centre");
    QTest::addColumn<Rect>("rect");

    const QSize pic(320, 241), def(144, 176);
    QTest::newRow("to the bottom-right corner")
        << pic << def << QPoint(160, 120) << QPoint(500, 500) << QPoint(248, 153) << Rect{176, 65, 320, 241};
    QTest::newRow("to the top-left corner")
        << pic << def << QPoint(160, 120) << QPoint(-500, -500) << QPoint(72, 88) << Rect{0, 0, 144, 176};
    QTest::newRow("inside, no clamp")
        << pic << def << QPoint(160, 120) << QPoint(-10, 7) << QPoint(150, 127) << Rect{78, 39, 222, 215};
    QTest::newRow("exactly at the lower bound")
        << pic << def << QPoint(160, 120) << QPoint(-88, -32) << QPoint(72, 88) << Rect{0, 0, 144, 176};
    // 400 wide on 320: hw = 200 > W - hw = 120, so the first test alone decides.
    QTest::newRow("too wide: left edge while nx <= hw")
        << pic << QSize(400, 100) << QPoint(160, 120) << QPoint(40, 0) << QPoint(200, 120)
        << Rect{0, 70, 400, 170};
    // With hw = 200 and nx = 201, the lower test fails and 201 > 320 - 200, so the centre becomes
    // 120 and the frame overhangs left to -80.
    QTest::newRow("too wide: right edge beyond")
        << pic << QSize(400, 100) << QPoint(160, 120) << QPoint(41, 0) << QPoint(120, 120)
        << Rect{-80, 70, 320, 170};
    QTest::newRow("too wide: far left still left edge")
        << pic << QSize(400, 100) << QPoint(160, 120) << QPoint(-300, 0) << QPoint(200, 120)
        << Rect{0, 70, 400, 170};
    QTest::newRow("exactly as wide: cannot move")
        << pic << QSize(320, 100) << QPoint(160, 120) << QPoint(30, 0) << QPoint(160, 120)
        << Rect{0, 70, 320, 170};
    // The height 300 gives a half of 150. Then ny = 151 > 150, and 151 > 241 - 150, so the centre
    // is 91 and the top is 91 - 150 = -59.
    QTest::newRow("too tall: bottom edge") << pic << QSize(100, 300) << QPoint(160, 120) << QPoint(0, 31)
                                           << QPoint(160, 91) << Rect{110, -59, 210, 241};
    // A bigger size picked at the right edge overhangs until the next move clamps it.
    QTest::newRow("after a size change, a still move clamps")
        << pic << QSize(300, 100) << QPoint(248, 120) << QPoint(0, 0) << QPoint(170, 120)
        << Rect{20, 70, 320, 170};
    // 160 + kMax would overflow 32 bits. The expected centre 248 is what clamping an unwrapped sum
    // gives, and y = 120 + kMin clamps up to 88.
    QTest::newRow("no overflow far out")
        << pic << def << QPoint(160, 120) << QPoint(kMax, kMin) << QPoint(248, 88) << Rect{176, 0, 320, 176};
}

// The two axes are clamped separately with the same function. The resulting rectangle is then
// checked as a whole with operator==.
void TestCropFrame::drag() {
    QFETCH(QSize, picture);
    QFETCH(QSize, frame);
    QFETCH(QPoint, pressCentre);
    QFETCH(QPoint, delta);
    QFETCH(QPoint, centre);
    QFETCH(Rect, rect);

    using kelumo::crop::clampCentre;
    const int cx = clampCentre(pressCentre.x(), delta.x(), frame.width(), picture.width());
    const int cy = clampCentre(pressCentre.y(), delta.y(), frame.height(), picture.height());
    QCOMPARE(QPoint(cx, cy), centre);
    QVERIFY(kelumo::crop::rectAround(cx, cy, frame.width(), frame.height()) == rect);
}

// The rectangle around (160, 120) sized 144 x 176 is {88, 32, 232, 208}. Column 231 and row 32 are
// inside, while 232, 208 and 87 are not.
void TestCropFrame::pressInside_data() {
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("inside");
    QTest::newRow("last column") << QPoint(231, 100) << true;
    QTest::newRow("first column, first row") << QPoint(88, 32) << true;
    QTest::newRow("right edge") << QPoint(232, 100) << false;
    QTest::newRow("bottom edge") << QPoint(100, 208) << false;
    QTest::newRow("left of it") << QPoint(87, 100) << false;
}

void TestCropFrame::pressInside() {
    QFETCH(QPoint, point);
    QFETCH(bool, inside);
    const Rect r = kelumo::crop::rectAround(160, 120, 144, 176);
    QCOMPARE(r.contains(point.x(), point.y()), inside);
    QVERIFY(!Rect{}.contains(0, 0)); // before the first snapshot no drag can start
}

// Parts of some rectangles lie off the 20 x 12 picture. Only the outline pixels that fall on the
// picture can be checked, so the full 32-bit rectangle must leave the picture untouched.
void TestCropFrame::outline_data() {
    QTest::addColumn<Rect>("rect"); // on a 20 x 12 picture
    QTest::newRow("inside") << Rect{3, 2, 11, 9};
    QTest::newRow("on the picture's edges") << Rect{0, 0, 20, 12};
    QTest::newRow("overhanging left and bottom") << Rect{-4, 5, 8, 15};
    QTest::newRow("larger than the picture") << Rect{-5, -5, 25, 17};
    QTest::newRow("two pixels wide") << Rect{4, 4, 6, 6};
    QTest::newRow("empty") << Rect{5, 5, 5, 9};
    QTest::newRow("inverted") << Rect{9, 9, 3, 3};
    QTest::newRow("outside") << Rect{30, 0, 40, 10};
    QTest::newRow("the whole 32-bit range") << Rect{kMin, kMin, kMax, kMax};
}

// The expected image is built pixel by pixel: white where onOutline holds, the snapshot's own
// pixel elsewhere. In the two-pixels-wide case every pixel of the rectangle is outline.
void TestCropFrame::outline() {
    QFETCH(Rect, rect);
    const QImage snapshot = fixture(20, 12);
    const QImage clean = snapshot.copy();
    const QImage drawn = kelumo::crop::drawCropFrame(snapshot, rect);

    QCOMPARE(snapshot, clean); // the snapshot itself is never drawn on
    QCOMPARE(drawn.size(), snapshot.size());
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const QRgb expected = onOutline(rect, x, y) ? qRgb(255, 255, 255) : snapshot.pixel(x, y);
            if (drawn.pixel(x, y) != expected)
                QFAIL(qPrintable(QString("pixel (%1, %2)").arg(x).arg(y)));
        }
}

void TestCropFrame::cutOut_data() {
    QTest::addColumn<Rect>("rect"); // on a 20 x 12 picture
    QTest::newRow("inside") << Rect{3, 2, 11, 9};
    QTest::newRow("whole picture") << Rect{0, 0, 20, 12};
    QTest::newRow("overhanging right and bottom") << Rect{14, 8, 26, 18};
    QTest::newRow("larger than the picture") << Rect{-3, -2, 24, 15};
    QTest::newRow("wholly outside") << Rect{-30, -30, -20, -25};
    QTest::newRow("empty") << Rect{4, 4, 4, 8};
    QTest::newRow("inverted") << Rect{8, 8, 4, 4};
}

// A cut-out is as large as the rectangle, not the picture. Pixels that fall off the picture are
// black. Example: {14, 8, 26, 18} gives 12 x 10, with columns from 6 on and rows from 4 on black.
void TestCropFrame::cutOut() {
    QFETCH(Rect, rect);
    const QImage picture = fixture(20, 12);
    const QImage out = kelumo::crop::cutOut(picture, rect);
    // width() or height() of zero or less covers both the empty and the inverted rows, which must
    // give a null image.
    if (rect.width() <= 0 || rect.height() <= 0) {
        QVERIFY(out.isNull());
        return;
    }
    QCOMPARE(out.size(), QSize(rect.width(), rect.height()));
    QCOMPARE(out.format(), QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            const int sx = rect.left + x, sy = rect.top + y;
            const QRgb expected = picture.rect().contains(sx, sy) ? picture.pixel(sx, sy) : qRgb(0, 0, 0);
            if (out.pixel(x, y) != expected)
                QFAIL(qPrintable(QString("pixel (%1, %2)").arg(x).arg(y)));
        }
}

// 70000 x 1 has a small area yet is refused, so one overlong side is enough to raise the "too
// large" error. The full 32-bit rectangle cannot even have its size held in an int. 4096 on each
// side is still accepted.
void TestCropFrame::cutOutRefusesAbsurdSizes() {
    const QImage picture = fixture(20, 12);
    for (const Rect& r : {Rect{0, 0, 99999, 99999}, Rect{0, 0, 70000, 1}, Rect{kMin, kMin, kMax, kMax}}) {
        try {
            kelumo::crop::cutOut(picture, r);
            QFAIL("no error");
        } catch (const kelumo::Error& e) {
            QVERIFY2(e.message().contains("too large"), qPrintable(e.message()));
        }
    }
    QCOMPARE(kelumo::crop::cutOut(picture, Rect{0, 0, 4096, 4096}).size(), QSize(4096, 4096));
}

void TestCropFrame::framedCutOutHasWhiteEdges() {
    // The cut-out is taken from the picture as displayed, outline included.
    const Rect r = kelumo::crop::rectAround(160, 120, 144, 176);
    const QImage shown = kelumo::crop::drawCropFrame(fixture(320, 241), r);
    const QImage photo = kelumo::crop::cutOut(shown, r);
    QCOMPARE(photo.size(), QSize(144, 176));
    const QRgb white = qRgb(255, 255, 255);
    for (int x = 0; x < 144; ++x)
        QVERIFY(photo.pixel(x, 0) == white && photo.pixel(x, 175) == white);
    for (int y = 0; y < 176; ++y)
        QVERIFY(photo.pixel(0, y) == white && photo.pixel(143, y) == white);
    // Photo pixel (1, 1) is picture pixel (88 + 1, 32 + 1), just inside the outline, so only the
    // ring is white and the inside is the picture as shown.
    QCOMPARE(photo.pixel(1, 1), shown.pixel(89, 33));
}

// The position is (panel - image) / 2 on each axis, truncated toward zero. For 144 x 176 that is
// (176 / 2, 64 / 2) = (88, 32). Negative differences round up, as in -81 / 2 = -40.
void TestCropFrame::centredIn_data() {
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QPoint>("position"); // in a 320 x 240 panel
    QTest::newRow("default crop") << QSize(144, 176) << QPoint(88, 32);
    QTest::newRow("300 x 100") << QSize(300, 100) << QPoint(10, 70);
    QTest::newRow("larger than the panel: -81 / 2 = -40") << QSize(401, 321) << QPoint(-40, -40);
    QTest::newRow("empty") << QSize(0, 0) << QPoint(160, 120);
}

void TestCropFrame::centredIn() {
    QFETCH(QSize, image);
    QFETCH(QPoint, position);
    QCOMPARE(kelumo::crop::centredIn(QSize(320, 240), image), position);
}

// No window is opened. These tests only build and draw into QImage values, so the runner works
// without a display.
QTEST_GUILESS_MAIN(TestCropFrame)
#include "tst_cropframe.moc"
