#pragma once
// Contrast of the texts a window draws, measured on what it really paints:
// the window is grabbed once and each text's area is read back. The
// background is the area's most frequent colour, the text colour the pixel
// that differs most from it (WCAG 2 contrast ratio).
#include "UnitUiTheme.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>

namespace contrastcheck {

inline double Luminance(QRgb c)
{
    auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
}

inline double Ratio(QRgb a, QRgb b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of the text drawn in `area` of `image`; 0 when nothing but
// the background is there.
inline double AreaContrast(const QImage &image, QRect area, QRgb *background = nullptr)
{
    area &= image.rect();
    if (area.isEmpty())
        return 0;
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    QRgb bg = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            bg = it.key();
        }
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, Ratio(bg, it.key()));
    if (background)
        *background = bg;
    return best;
}

struct Finding {
    QString what;
    double ratio;
};

// Every enabled, visible label, button, memo and grid cell or header of
// `window` whose text reaches less than `minimum`. Controls whose colours
// the user chooses (the theme's skip list) are left out with their contents,
// and so are the controls `skip` names.
inline QList<Finding> LowContrastTexts(QWidget *window, double minimum = 4.5,
                                       const std::function<bool(const QWidget *)> &skip = {}, int *measured = nullptr)
{
    QList<Finding> found;
    const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal dpr = image.devicePixelRatio();
    auto areaOf = [&](const QWidget *w, QRect local) {
        const QRect visible = w->visibleRegion().boundingRect() & local;
        const QRect r(w->mapTo(window, visible.topLeft()), visible.size());
        return QRect(qRound(r.x() * dpr), qRound(r.y() * dpr), qRound(r.width() * dpr), qRound(r.height() * dpr));
    };
    auto skipped = [&](const QWidget *w) {
        for (const QWidget *p = w; p && p != window; p = p->parentWidget())
            if (SkipsTheme(p) || (skip && skip(p)) || !p->isEnabled())
                return true;
        return false;
    };
    auto check = [&](const QWidget *w, const QRect &local, const QString &what) {
        // Only what is shown whole: a text scrolled half out of view is no sample.
        if (!w->visibleRegion().boundingRect().contains(local))
            return;
        const double r = AreaContrast(image, areaOf(w, local));
        if (measured && r > 1.0)
            ++*measured;
        if (r > 1.0 && r < minimum)
            found << Finding{QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName()
                                 + QStringLiteral(" \"") + what.left(40) + QLatin1Char('"'),
                             r};
    };
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisible() || skipped(w))
            continue;
        if (auto *l = qobject_cast<QLabel *>(w)) {
            if (!l->text().trimmed().isEmpty() && l->pixmap().isNull())
                check(l, l->contentsRect(), l->text());
        } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            if (!b->text().trimmed().isEmpty())
                check(b, b->rect().adjusted(4, 4, -4, -4), b->text());
        } else if (auto *m = qobject_cast<QTextEdit *>(w)) {
            if (!m->toPlainText().trimmed().isEmpty())
                check(m->viewport(), m->viewport()->rect(), m->toPlainText());
        } else if (auto *m = qobject_cast<QPlainTextEdit *>(w)) {
            if (!m->toPlainText().trimmed().isEmpty())
                check(m->viewport(), m->viewport()->rect(), m->toPlainText());
        } else if (auto *t = qobject_cast<QTableView *>(w)) {
            const QAbstractItemModel *model = t->model();
            if (!model)
                continue;
            for (int r = 0; r < std::min(model->rowCount(), 12); ++r)
                for (int c = 0; c < model->columnCount(); ++c) {
                    const QModelIndex i = model->index(r, c);
                    const QString text = i.data().toString();
                    if (text.trimmed().isEmpty() || t->isRowHidden(r) || t->isColumnHidden(c))
                        continue;
                    const QRect cell = t->visualRect(i).adjusted(2, 2, -2, -2);
                    if (cell.isValid())
                        check(t->viewport(), cell, text);
                }
            for (QHeaderView *h : {t->horizontalHeader(), t->verticalHeader()}) {
                if (!h->isVisible())
                    continue;
                for (int s = 0; s < h->count(); ++s) {
                    if (h->isSectionHidden(s))
                        continue;
                    const QString text = model->headerData(s, h->orientation()).toString();
                    if (text.trimmed().isEmpty())
                        continue;
                    const int pos = h->sectionViewportPosition(s), size = h->sectionSize(s);
                    const QRect sec = h->orientation() == Qt::Horizontal ? QRect(pos, 0, size, h->height())
                                                                          : QRect(0, pos, h->width(), size);
                    check(h->viewport(), sec.adjusted(2, 2, -2, -2), text);
                }
            }
        }
    }
    return found;
}

// Disabled buttons whose palette draws them like usable ones: the disabled
// text colour must differ from the usable one and stand out less from the
// button.
inline QStringList DisabledButtonsLookingUsable(QWidget *window)
{
    QStringList found;
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>()) {
        if (b->isEnabled() || !b->isVisible() || b->text().trimmed().isEmpty())
            continue;
        const QPalette p = b->palette();
        const QRgb usable = p.color(QPalette::Active, b->foregroundRole()).rgb();
        const QRgb disabled = p.color(QPalette::Disabled, b->foregroundRole()).rgb();
        const QRgb face = p.color(QPalette::Disabled, b->backgroundRole()).rgb();
        if (usable == disabled || Ratio(disabled, face) >= Ratio(usable, p.color(QPalette::Active, b->backgroundRole()).rgb()))
            found << b->objectName() + QStringLiteral(" \"") + b->text() + QLatin1Char('"');
    }
    return found;
}

} // namespace contrastcheck
