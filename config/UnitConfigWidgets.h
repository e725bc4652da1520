#pragma once
// Controls of the configuration windows are made in code and found by name
// (the layouts and the tests look them up by objectName).
#include <QString>
#include <QWidget>

template <typename T>
T *Make(QWidget *parent, const char *name)
{
    auto *w = new T(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}
