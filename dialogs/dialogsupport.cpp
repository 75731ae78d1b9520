#include "dialogs/dialogsupport.h"

#include <QAbstractButton>
#include <QDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>

#include <algorithm>

namespace kelumo {

namespace {

constexpr char kLaidOut[] = "kelumoLaidOut"; // a widget's geometry as the layout placed it
constexpr int kGap = 4;                      // between a caption that grew and the control beside it
constexpr int kMargin = 8;                   // at most this much room stays at a grown box's right edge

QRect laidOut(const QWidget* w) {
    return w->property(kLaidOut).toRect();
}

void rememberLayout(QWidget* root) {
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets)
        if (!w->property(kLaidOut).isValid())
            w->setProperty(kLaidOut, w->geometry());
}

// The width a caption needs to show its text whole (0 for what is no caption): the text and
// the style's margins, without the smallest width a style gives a push button.
int neededWidth(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->wordWrap() || label->text().isEmpty() ? 0 : label->sizeHint().width();
    if (auto* group = qobject_cast<QGroupBox*>(w))
        return group->title().isEmpty()
                   ? 0
                   : group->fontMetrics().horizontalAdvance(group->title()) + 2 * kMargin;
    if (auto* push = qobject_cast<QPushButton*>(w)) {
        if (push->text().isEmpty())
            return 0;
        QStyleOptionButton option;
        option.initFrom(push);
        option.iconSize = push->iconSize();
        QSize content(push->fontMetrics().horizontalAdvance(push->text()), push->fontMetrics().height());
        if (!push->icon().isNull())
            content.rwidth() += push->iconSize().width() + 4;
        return push->style()->sizeFromContents(QStyle::CT_PushButton, &option, content, push).width();
    }
    if (qobject_cast<QToolButton*>(w))
        return 0; // the dialogs' tool buttons show pictures
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text().isEmpty() ? 0 : button->sizeHint().width();
    return 0;
}

bool sameRow(const QRect& a, const QRect& b) {
    return a.top() <= b.bottom() && b.top() <= a.bottom();
}

// Fits the captions among the direct children of box, then box around them.
void fitCaptions(QWidget* box) {
    QList<QWidget*> children = box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    children.erase(
        std::remove_if(children.begin(), children.end(),
                       [](QWidget* c) { return c->isWindow() || !c->property(kLaidOut).isValid(); }),
        children.end());
    const QRect boxLaidOut = laidOut(box);
    int laidRight = 0;
    for (QWidget* c : children) {
        // Back to the laid-out place; a label keeps the size it took for its text.
        const QRect place = laidOut(c);
        if (qobject_cast<QLabel*>(c))
            c->move(place.topLeft());
        else
            c->setGeometry(place);
        if (qobject_cast<QGroupBox*>(c))
            fitCaptions(c);
        if (!c->isHidden())
            laidRight = std::max(laidRight, place.x() + place.width());
    }
    std::sort(children.begin(), children.end(),
              [](QWidget* a, QWidget* b) { return laidOut(a).x() < laidOut(b).x(); });

    QList<QWidget*> moved;
    for (QWidget* c : children) {
        if (c->isHidden())
            continue;
        if (const int needed = neededWidth(c); needed > c->width() && !qobject_cast<QGroupBox*>(c))
            c->resize(needed, c->height());
        if (c->width() <= laidOut(c).width())
            continue; // within its laid-out place: nothing beside it moves
        // The nearest control to its right in its row, and how far the caption reaches into it.
        const QWidget* next = nullptr;
        for (const QWidget* s : children)
            if (s != c && !s->isHidden() && s->x() > c->x() && sameRow(s->geometry(), c->geometry()) &&
                (!next || s->x() < next->x()))
                next = s;
        if (!next || c->x() + c->width() <= next->x())
            continue;
        // Everything from that control on moves over, in every row, so columns stay aligned.
        const int shift = c->x() + c->width() + kGap - next->x();
        const int from = next->x();
        for (QWidget* s : children)
            if (s != c && s->x() >= from) {
                s->move(s->x() + shift, s->y());
                moved << s;
            }
    }

    int right = 0;
    for (const QWidget* c : children)
        if (!c->isHidden())
            right = std::max(right, c->x() + c->width());
    const int margin = std::min(boxLaidOut.width() - laidRight, kMargin);
    const int grow =
        std::max({0, right + margin - boxLaidOut.width(), neededWidth(box) - boxLaidOut.width()});
    box->resize(boxLaidOut.width() + grow, box->height());
    for (QWidget* c : children)
        if (qobject_cast<QPushButton*>(c) && !moved.contains(c))
            c->move(c->x() + grow / 2, c->y());
}

} // namespace

void setFixedDialogFrame(QDialog* dialog) {
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint);
    dialog->setFixedSize(dialog->size());
    dialog->setSizeGripEnabled(false);
}

void autoSizeLabels(QWidget* root) {
    rememberLayout(root);
    for (QLabel* label : root->findChildren<QLabel*>())
        label->adjustSize();
    const bool fixed = root->minimumSize() == root->maximumSize();
    if (fixed) {
        root->setMinimumSize(0, 0);
        root->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    fitCaptions(root);
    if (fixed)
        root->setFixedSize(root->size());
}

BusyCursor::BusyCursor() {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor() {
    QGuiApplication::restoreOverrideCursor();
}

} // namespace kelumo
