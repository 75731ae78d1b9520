// Camera controls kept per camera: what is kept, and what is set again on a camera that may
// have changed since.
#include "engine/remembercontrols.h"

#include <QtTest>
#include <map>

using namespace kelumo;

namespace {

// A camera whose controls are a table; set() takes what the table allows.
class TableCamera : public CameraControls {
public:
    // The camera's current controls. read() hands back a copy, so tests change what the camera
    // reports by editing this vector directly.
    std::vector<CameraControl> controls;
    // Every accepted set() as an (id, value) pair, in call order. Its size shows how many values
    // actually reached the camera.
    std::vector<std::pair<quint32, qint32>> sets;
    std::vector<CameraControl> read() override { return controls; }
    // Takes any value for a known id, with no range or menu check, so each rejection the tests
    // expect has to come from applyRemembered itself. An unknown id returns false and leaves
    // nothing in sets.
    bool set(quint32 id, qint32 value) override {
        for (CameraControl& c : controls)
            if (c.id == id) {
                c.value = value;
                sets.emplace_back(id, value);
                return true;
            }
        return false;
    }
};

// Fills only the integer fields, so type and menu keep CameraControl's own defaults.
CameraControl integer(quint32 id, const char* name, qint32 min, qint32 max, qint32 def, qint32 value) {
    CameraControl c;
    c.id = id;
    c.name = QString::fromUtf8(name);
    c.minimum = min;
    c.maximum = max;
    c.defaultValue = def;
    c.value = value;
    return c;
}

// Ids 1 to 4, each with its value equal to its default, so a fresh camera has nothing changed from
// its defaults.
TableCamera webcam() {
    TableCamera cam;
    cam.controls = {integer(1, "Brightness", -64, 64, 0, 0), integer(2, "Contrast", 0, 100, 50, 50),
                    integer(3, "Sharpness", 0, 7, 3, 3)};
    CameraControl menu = integer(4, "Power Line Frequency", 0, 2, 1, 1);
    menu.type = CameraControl::Type::Menu;
    // The entries are listed out of value order (0, 2, 1) and cover 0 to 2, which is also the
    // control's minimum to maximum.
    menu.menu = {{0, QStringLiteral("Disabled")}, {2, QStringLiteral("60 Hz")}, {1, QStringLiteral("50 Hz")}};
    cam.controls.push_back(menu);
    return cam;
}

} // namespace

class TestRememberControls : public QObject {
    Q_OBJECT
private slots:
    void keptAreTheChangedOnes() {
        TableCamera cam = webcam();
        QVERIFY(changedFromDefaults(cam.read()).empty());
        // controls[0] is Brightness with default 0 and controls[3] is the menu with default 1.
        // Both now differ from their defaults, so both are kept, keyed by name, while Contrast and
        // Sharpness stay out.
        cam.controls[0].value = 20;
        cam.controls[3].value = 2;
        const ControlValues kept = changedFromDefaults(cam.read());
        QCOMPARE(kept, (ControlValues{{QStringLiteral("Brightness"), 20},
                                      {QStringLiteral("Power Line Frequency"), 2}}));
    }

    // Each remembered value is set when the camera still offers it and can take it.
    void appliedOrSkipped_data() {
        // The ranges come from webcam(): Brightness -64..64, Contrast 0..100, Sharpness 0..7, the
        // menu 0..2.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("set");
        QTest::newRow("offered, in range") << "Brightness" << -30 << true;
        QTest::newRow("the range's end") << "Contrast" << 100 << true;
        QTest::newRow("no longer offered") << "Gamma" << 120 << false;
        // TableCamera::set would take 9, so only applyRemembered's range check against Sharpness's
        // maximum of 7 can refuse it.
        QTest::newRow("out of range now") << "Sharpness" << 9 << false;
        QTest::newRow("below the range") << "Brightness" << -65 << false;
        QTest::newRow("a menu entry") << "Power Line Frequency" << 0 << true;
        // 3 names no menu entry and is above the maximum of 2, so it is skipped.
        QTest::newRow("a value between menu entries' range, no entry")
            << "Power Line Frequency" << 3 << false;
    }
    void appliedOrSkipped() {
        QFETCH(QString, name);
        QFETCH(int, value);
        QFETCH(bool, set);
        TableCamera cam = webcam();
        // applyRemembered returns how many values it set. The sets log has to agree, which shows
        // that a skipped value never reached set().
        QCOMPARE(applyRemembered(cam, {{name, value}}), set ? 1 : 0);
        QCOMPARE(cam.sets.size(), std::size_t(set ? 1 : 0));
    }

    void inactiveControlSkippedOthersStillSet() {
        TableCamera cam = webcam();
        // Contrast stays at 50 while Brightness still becomes 5, so skipping one control does not
        // stop the others.
        cam.controls[1].inactive = true; // its automatic mode is on
        QCOMPARE(applyRemembered(cam, {{QStringLiteral("Contrast"), 70}, {QStringLiteral("Brightness"), 5}}),
                 1);
        QCOMPARE(cam.controls[0].value, 5);
        QCOMPARE(cam.controls[1].value, 50);
    }
};

QTEST_GUILESS_MAIN(TestRememberControls)
#include "tst_remembercontrols.moc"
