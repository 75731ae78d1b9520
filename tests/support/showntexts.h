#pragma once
// Every text a person sees or hears on a window and its children: captions, titles, tab texts,
// tooltips, accessible names and descriptions, menu entries; with listItems also the items of
// drop-down lists and the headers of tree lists.
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QStringList>
#include <QTabWidget>
#include <QTreeWidget>
#include <QWidget>

enum class ListItems { Left, Included };

inline QStringList shownTexts(QWidget* window, ListItems listItems) {
    QStringList texts{window->windowTitle()};
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* w : widgets) {
        texts << w->toolTip() << w->accessibleName() << w->accessibleDescription();
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            texts << b->text();
        if (auto* l = qobject_cast<QLabel*>(w))
            texts << l->text();
        if (auto* g = qobject_cast<QGroupBox*>(w))
            texts << g->title();
        if (auto* t = qobject_cast<QTabWidget*>(w))
            for (int i = 0; i < t->count(); ++i)
                texts << t->tabText(i);
        if (listItems == ListItems::Included) {
            if (auto* c = qobject_cast<QComboBox*>(w))
                for (int i = 0; i < c->count(); ++i)
                    texts << c->itemText(i);
            if (auto* t = qobject_cast<QTreeWidget*>(w))
                for (int i = 0; i < t->columnCount(); ++i)
                    texts << t->headerItem()->text(i);
        }
        for (QAction* a : w->actions())
            texts << a->text() << a->toolTip();
    }
    for (QAction* a : window->findChildren<QAction*>())
        texts << a->text() << a->toolTip();
    texts.removeAll(QString());
    return texts;
}
