// The V4L2 control list and the controls dialog over it, driven by a table of control
// descriptions through the ioctl seam (no V4L2 device exists where tests run).
#include "capture/controlsdialog.h"
#include "engine/v4l2controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <cstring>

using kelumo::CameraControl;
using kelumo::ControlsDialog;
using kelumo::V4l2Controls;
using kelumo::V4l2Io;

namespace {

// One row of the fake driver's table: id, type and flags take the V4L2 constants, min, max, step
// and def fill the query fields, and value is what getCtrl reports and setCtrl overwrites.
struct FakeControl {
    quint32 id;
    quint32 type;
    const char* name;
    qint64 min, max;
    quint64 step;
    qint64 def;
    quint32 flags;
    qint32 value;
    QStringList menu; // by index; an empty entry is a hole the driver refuses
};

// A camera as the kernel describes it: the list in id order, NEXT_CTRL enumeration, menus
// with holes, and automatic white balance that makes the temperature inactive.
class FakeDevice : public V4l2Io {
public:
    // Besides the usable controls, the rows hold two class headings, a button, a read-only gain
    // and a disabled hue, all of which the list must drop. The temperature starts inactive because
    // automatic white balance starts at 1, and the exposure menu has a hole at index 2.
    std::vector<FakeControl> table{
        {V4L2_CID_USER_CLASS,
         V4L2_CTRL_TYPE_CTRL_CLASS,
         "User Controls",
         0,
         0,
         0,
         0,
         V4L2_CTRL_FLAG_READ_ONLY,
         0,
         {}},
        {V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "Brightness", -64, 64, 1, 0, 0, 10, {}},
        {V4L2_CID_CONTRAST, V4L2_CTRL_TYPE_INTEGER, "Contrast", 0, 100, 5, 50, 0, 30, {}},
        {V4L2_CID_HUE, V4L2_CTRL_TYPE_INTEGER, "Hue", -180, 180, 1, 0, V4L2_CTRL_FLAG_DISABLED, 0, {}},
        {V4L2_CID_AUTO_WHITE_BALANCE,
         V4L2_CTRL_TYPE_BOOLEAN,
         "White Balance, Automatic",
         0,
         1,
         1,
         1,
         0,
         1,
         {}},
        {V4L2_CID_DO_WHITE_BALANCE, V4L2_CTRL_TYPE_BUTTON, "Do White Balance", 0, 0, 0, 0, 0, 0, {}},
        {V4L2_CID_GAIN, V4L2_CTRL_TYPE_INTEGER, "Gain", 0, 255, 1, 32, V4L2_CTRL_FLAG_READ_ONLY, 32, {}},
        {V4L2_CID_POWER_LINE_FREQUENCY,
         V4L2_CTRL_TYPE_MENU,
         "Power Line Frequency",
         0,
         2,
         1,
         1,
         0,
         2,
         {"Disabled", "50 Hz", "60 Hz"}},
        {V4L2_CID_WHITE_BALANCE_TEMPERATURE,
         V4L2_CTRL_TYPE_INTEGER,
         "White Balance Temperature",
         2800,
         6500,
         10,
         4600,
         V4L2_CTRL_FLAG_INACTIVE,
         4000,
         {}},
        {V4L2_CID_CAMERA_CLASS,
         V4L2_CTRL_TYPE_CTRL_CLASS,
         "Camera Controls",
         0,
         0,
         0,
         0,
         V4L2_CTRL_FLAG_READ_ONLY,
         0,
         {}},
        {V4L2_CID_EXPOSURE_AUTO,
         V4L2_CTRL_TYPE_MENU,
         "Auto Exposure",
         0,
         3,
         1,
         3,
         0,
         3,
         {"Auto Mode", "Manual Mode", "", "Aperture Priority Mode"}},
    };
    // Each write that setCtrl accepted, in call order, as (id, value); refused writes are not
    // recorded.
    std::vector<std::pair<quint32, qint32>> sets;

    // Linear lookup by id, returning a pointer into the table so tests can read or change a row;
    // an unknown id gives nullptr.
    FakeControl* find(quint32 id) {
        for (FakeControl& c : table)
            if (c.id == id)
                return &c;
        return nullptr;
    }

    // With NEXT_CTRL in the id, both NEXT flags are masked off and the row with the smallest id
    // above the rest is chosen, so enumeration runs in ascending id whatever the table order.
    // Asking for NEXT_CTRL alone therefore yields the first control, and asking past the last id
    // yields nothing.
    bool queryExtCtrl(v4l2_query_ext_ctrl& q) override {
        const FakeControl* c = nullptr;
        if (q.id & V4L2_CTRL_FLAG_NEXT_CTRL) {
            const quint32 after = q.id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
            for (const FakeControl& f : table)
                if (f.id > after && (!c || f.id < c->id))
                    c = &f;
        } else {
            c = find(q.id);
        }
        if (!c)
            return false; // EINVAL: the end of the list
        // Clearing the struct zeroes every field not filled below; strncpy copies at most size - 1
        // bytes, so the name always keeps its terminating zero.
        q = {};
        q.id = c->id;
        q.type = c->type;
        std::strncpy(q.name, c->name, sizeof q.name - 1);
        q.minimum = c->min;
        q.maximum = c->max;
        q.step = c->step;
        q.default_value = c->def;
        q.flags = c->flags;
        return true;
    }
    // An unknown id, an index past the list or an empty entry all fail. For Auto Exposure, index 2
    // fails, so the expected menu reads 0, 1 and 3.
    bool queryMenu(v4l2_querymenu& m) override {
        const FakeControl* c = find(m.id);
        if (!c || m.index >= quint32(c->menu.size()) || c->menu[int(m.index)].isEmpty())
            return false;
        std::strncpy(reinterpret_cast<char*>(m.name), c->menu[int(m.index)].toUtf8().constData(),
                     sizeof m.name - 1);
        return true;
    }
    // No flag is checked on reading, so the read-only gain still reports its value.
    bool getCtrl(v4l2_control& v) override {
        const FakeControl* c = find(v.id);
        if (!c)
            return false;
        v.value = c->value;
        return true;
    }
    // Read-only or disabled controls and values outside min..max are refused; INACTIVE does not
    // block a write here. For example, brightness set to 65 fails because max is 64.
    bool setCtrl(v4l2_control& v) override {
        FakeControl* c = find(v.id);
        if (!c || (c->flags & (V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_DISABLED)) || v.value < c->min ||
            v.value > c->max)
            return false;
        sets.emplace_back(v.id, v.value);
        c->value = v.value;
        // Any nonzero value for automatic white balance marks the temperature inactive, and 0
        // clears the flag. The dialog test expects the temperature editor to follow this change.
        if (v.id == V4L2_CID_AUTO_WHITE_BALANCE) {
            FakeControl* t = find(V4L2_CID_WHITE_BALANCE_TEMPERATURE);
            t->flags = v.value ? (t->flags | V4L2_CTRL_FLAG_INACTIVE) : (t->flags & ~V4L2_CTRL_FLAG_INACTIVE);
        }
        return true;
    }
};

// One line per control: the name, then the type ("int min..max/step", "bool", or "menu [value
// text,...]"), then " def D = V", plus " inactive" when flagged. For example, contrast gives
// "Contrast int 0..100/5 def 50 = 30".
QString describe(const CameraControl& c) {
    QString s = c.name + QLatin1Char(' ');
    switch (c.type) {
    case CameraControl::Type::Integer:
        s += QStringLiteral("int %1..%2/%3").arg(c.minimum).arg(c.maximum).arg(c.step);
        break;
    case CameraControl::Type::Boolean:
        s += QStringLiteral("bool");
        break;
    case CameraControl::Type::Menu: {
        QStringList items;
        for (const auto& [value, text] : c.menu)
            items << QStringLiteral("%1 %2").arg(value).arg(text);
        s += QStringLiteral("menu [%1]").arg(items.join(QLatin1Char(',')));
        break;
    }
    }
    s += QStringLiteral(" def %1 = %2").arg(c.defaultValue).arg(c.value);
    if (c.inactive)
        s += QStringLiteral(" inactive");
    return s;
}

} // namespace

// Each slot builds its own FakeDevice, so no state carries over between tests.
class TestV4l2Controls : public QObject {
    Q_OBJECT

private slots:
    void listsUsableControls();
    void dialogChangesLiveAndCancelRestores();
    void dialogDefaultsThenOk();
};

// Reads the whole list from the fake device and compares it entry by entry with the expected
// descriptions, which keeps the order and the menu holes visible.
void TestV4l2Controls::listsUsableControls() {
    FakeDevice device;
    QStringList got;
    for (const CameraControl& c : kelumo::readV4l2Controls(device))
        got << describe(c);
    // Class headings, the button, the read-only gain and the disabled hue are left out.
    const QStringList expected{
        "Brightness int -64..64/1 def 0 = 10",
        "Contrast int 0..100/5 def 50 = 30",
        "White Balance, Automatic bool def 1 = 1",
        "Power Line Frequency menu [0 Disabled,1 50 Hz,2 60 Hz] def 1 = 2",
        "White Balance Temperature int 2800..6500/10 def 4600 = 4000 inactive",
        "Auto Exposure menu [0 Auto Mode,1 Manual Mode,3 Aperture Priority Mode] def 3 = 3",
    };
    QCOMPARE(got, expected);

    // With an empty table, the first NEXT_CTRL query already fails, so the list must come back
    // empty.
    FakeDevice empty;
    empty.table.clear();
    QVERIFY(kelumo::readV4l2Controls(empty).empty());
}

void TestV4l2Controls::dialogChangesLiveAndCancelRestores() {
    // V4l2Controls takes ownership of the device; the reference kept here still reaches the same
    // object, so the test can inspect it afterwards.
    auto owned = std::make_unique<FakeDevice>();
    FakeDevice& device = *owned;
    V4l2Controls controls(std::move(owned));
    ControlsDialog dialog(controls);

    // qobject_cast gives null when the editor has another widget kind, so the check below covers
    // both that each editor exists and its kind: integer as slider, boolean as check box, menu as
    // combo box.
    auto* brightness = qobject_cast<QSlider*>(dialog.editor("Brightness"));
    auto* autoWb = qobject_cast<QCheckBox*>(dialog.editor("White Balance, Automatic"));
    auto* temperature = qobject_cast<QSlider*>(dialog.editor("White Balance Temperature"));
    auto* powerLine = qobject_cast<QComboBox*>(dialog.editor("Power Line Frequency"));
    QVERIFY(brightness && autoWb && temperature && powerLine);
    QVERIFY(!dialog.editor("Gain"));
    QCOMPARE(brightness->value(), 10);
    QVERIFY(autoWb->isChecked());
    QCOMPARE(powerLine->currentText(), QStringLiteral("60 Hz"));
    // The enabled state is read from the slider's parent widget, not from the slider itself.
    QVERIFY(!temperature->parentWidget()->isEnabled()); // inactive while automatic

    // Every move reaches the device at once.
    brightness->setValue(40);
    QCOMPARE(device.find(V4L2_CID_BRIGHTNESS)->value, 40);
    autoWb->click();
    QCOMPARE(device.find(V4L2_CID_AUTO_WHITE_BALANCE)->value, 0);
    QVERIFY(temperature->parentWidget()->isEnabled()); // the device made it active
    temperature->setValue(5000);
    QCOMPARE(device.find(V4L2_CID_WHITE_BALANCE_TEMPERATURE)->value, 5000);
    // Setting the index from code does not emit activated, so the test emits it itself to stand
    // for the user's choice; index 1 is "50 Hz", value 1.
    powerLine->setCurrentIndex(1);
    emit powerLine->activated(1);
    QCOMPARE(device.find(V4L2_CID_POWER_LINE_FREQUENCY)->value, 1);

    // Emptied so that sets afterwards holds only the writes that reject makes to restore the
    // opening values.
    device.sets.clear();
    dialog.reject();
    QCOMPARE(device.find(V4L2_CID_BRIGHTNESS)->value, 10);
    QCOMPARE(device.find(V4L2_CID_WHITE_BALANCE_TEMPERATURE)->value, 4000);
    QCOMPARE(device.find(V4L2_CID_POWER_LINE_FREQUENCY)->value, 2);
    QCOMPARE(device.find(V4L2_CID_AUTO_WHITE_BALANCE)->value, 1);
    // The temperature went back while it could still be set; the automatic mode came last.
    const auto temp = std::find_if(device.sets.begin(), device.sets.end(),
                                   [](auto& s) { return s.first == V4L2_CID_WHITE_BALANCE_TEMPERATURE; });
    const auto autoMode = std::find_if(device.sets.begin(), device.sets.end(),
                                       [](auto& s) { return s.first == V4L2_CID_AUTO_WHITE_BALANCE; });
    // Both writes must be found, and the temperature's restoring write must come before the one
    // that turns automatic white balance back on.
    QVERIFY(temp != device.sets.end() && autoMode != device.sets.end() && temp < autoMode);
}

// The defaults button writes each writable control's default to the device and moves its editor to
// match; the read-only gain keeps 32.
void TestV4l2Controls::dialogDefaultsThenOk() {
    auto owned = std::make_unique<FakeDevice>();
    FakeDevice& device = *owned;
    V4l2Controls controls(std::move(owned));
    ControlsDialog dialog(controls);

    auto* reset = dialog.findChild<QPushButton*>("defaultsButton");
    QVERIFY(reset);
    QCOMPARE(reset->text(), QStringLiteral("默认"));
    reset->click();
    QCOMPARE(device.find(V4L2_CID_BRIGHTNESS)->value, 0);
    QCOMPARE(device.find(V4L2_CID_CONTRAST)->value, 50);
    QCOMPARE(device.find(V4L2_CID_POWER_LINE_FREQUENCY)->value, 1);
    QCOMPARE(device.find(V4L2_CID_WHITE_BALANCE_TEMPERATURE)->value, 4600);
    QCOMPARE(device.find(V4L2_CID_GAIN)->value, 32); // read-only: untouched
    QCOMPARE(qobject_cast<QSlider*>(dialog.editor("Contrast"))->value(), 50);
    QCOMPARE(qobject_cast<QComboBox*>(dialog.editor("Power Line Frequency"))->currentText(),
             QStringLiteral("50 Hz"));

    // Accepting keeps the values written while the dialog was open, here the defaults, instead of
    // restoring the opening ones.
    dialog.accept();
    QCOMPARE(device.find(V4L2_CID_BRIGHTNESS)->value, 0);
    QCOMPARE(device.find(V4L2_CID_CONTRAST)->value, 50);
}

// Creates the application object and runs every private slot of the test class.
QTEST_MAIN(TestV4l2Controls)
#include "tst_v4l2controls.moc"
