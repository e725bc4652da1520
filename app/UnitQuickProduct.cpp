/*
 * Turns a click on an indicator's product label into a combo box over that tile, listing
 * compatible products, and turns a confirmed choice into a stored product change.
 * ShowQuickProductPopup builds and fills the box. QuickProductChange records an activated choice
 * in PendingProductRow and PendingProductId. ApplyPendingQuickProduct then runs from the event
 * loop: it pauses the timer, waits for the MODBUS thread and calls ApplyQuickProductChange.
 * QuickProductBusy keeps change and exit handling out while the box is built, filled or torn down,
 * and focus moving to another control closes the box.
 */
#include "UnitQuickProduct.h"

#include "Unit1.h"
#include "UnitDashboardShell.h"
#include "UnitPlainMessage.h"
#include "UnitProductChange.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <exception>

TQuickProductPopup::TQuickProductPopup(TForm1 *form) : QObject(form), form_(form)
{
    setObjectName(QStringLiteral("UiQuickProductPopup"));
}

void TQuickProductPopup::Message(const QString &text) { ShowPlainMessage(form_, text); }

// Cuts every link from the box and from focus changes to this object, so a box being hidden or
// moved no longer triggers a change or an exit.
void TQuickProductPopup::Detach()
{
    if (QuickProductCombo)
        QuickProductCombo->disconnect(this);
    disconnect(focusWatch_);
}

void TQuickProductPopup::ShowQuickProductPopup(int row)
{
    // Only one box exists at a time: an open one is closed first, even when the row then turns out
    // invalid.
    CloseQuickProductPopup();
    if (row < 0 || row >= IndicatorProductLabels.size() || row >= IndicatorTiles.size())
        return;
    QLabel *label = IndicatorProductLabels.at(row);
    QWidget *tile = IndicatorTiles.at(row);
    if (!label || !tile)
        return;
    auto *combo = new QComboBox(tile);
    combo->setObjectName(QStringLiteral("QuickProductCombo"));
    combo->setEditable(false);
    combo->setProperty("Tag", row);
    const QPoint at = label->parentWidget() == tile ? label->pos() : label->mapTo(tile, QPoint(0, 0));
    // The list is read in the interface's text size; the box is tall enough for it.
    QFont font = combo->font();
    font.setPixelSize(WorkspaceFontPixels(CurrentTextScale(), tile->logicalDpiY()));
    combo->setFont(font);
    // For example, a font 18 pixels high and a 20-pixel label give max(24, 20, 26) = 26.
    const int height = std::max({24, label->height(), QFontMetrics(font).height() + 8});
    combo->setGeometry(at.x(), at.y(), label->width(), height);
    QuickProductCombo = combo;

    // Busy during the fill keeps QuickProductChange and QuickProductExit out; on an exception it
    // is cleared before rethrowing, so it is not left set.
    QuickProductBusy = true;
    bool listed = false;
    try {
        QString current;
        listed = FillQuickProductChoices(row, current);
    } catch (...) {
        QuickProductBusy = false;
        throw;
    }
    QuickProductBusy = false;
    if (!listed) {
        CloseQuickProductPopup();
        Message(TranslateUiText(
            QStringLiteral("Nu exista produse masurate compatibile cu sursele de calcul ale acestui indicator.")));
        return;
    }
    // Long product names are not cut in the open list.
    combo->view()->setMinimumWidth(combo->view()->sizeHintForColumn(0) + 2 * combo->view()->frameWidth() + 8);
    connect(combo, &QComboBox::activated, this, [this] { QuickProductChange(); });
    // Focus is watched only after the list is filled, and Detach removes this connection when the
    // box goes.
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this,
                          [this](QWidget *, QWidget *now) { FocusChanged(now); });
    combo->show();
    combo->raise();
    combo->setFocus();
    combo->showPopup();
}

void TQuickProductPopup::FocusChanged(QWidget *now)
{
    QComboBox *combo = QuickProductCombo;
    // Focus leaving for no widget (another window, the list opening) is not
    // leaving the popup; focus on another control of the program is.
    if (!combo || !now || now == combo || combo->isAncestorOf(now))
        return;
    // The open list lives in its own popup window, so focus moving into that window is not leaving
    // either.
    if (combo->view() && (now == combo->view() || combo->view()->window()->isAncestorOf(now)))
        return;
    QuickProductExit();
}

void TQuickProductPopup::CloseQuickProductPopup()
{
    // The box is marked busy while hiding, so focus changes caused by the hide do not re-enter
    // through QuickProductExit; the QPointer also goes null if the box is deleted elsewhere.
    QuickProductBusy = true;
    if (QuickProductCombo) {
        Detach();
        QuickProductCombo->hide();
        // Never freed inside one of its own events.
        QuickProductCombo->deleteLater();
        QuickProductCombo = nullptr;
    }
    QuickProductBusy = false;
}

bool TQuickProductPopup::FillQuickProductChoices(int row, QString &currentProductId)
{
    currentProductId.clear();
    if (!QuickProductCombo || row < 0 || row >= IndicatorRows.size())
        return false;
    const dsa &dashboardRow = IndicatorRows.at(row);
    const QString indicatorId = dashboardRow.value(ir::Id);
    if (!IsAllDigits(indicatorId))
        return false;
    TIndicatorProductSource source;
    // Without a stored source, the row's own source type and id are used and there is no current
    // product, so nothing is preselected.
    if (!ReadIndicatorProductSource(indicatorId, source)) {
        source.ProductId.clear();
        source.SourceType = dashboardRow.value(ir::SourceType);
        source.SourceId = dashboardRow.value(ir::SourceId);
    }
    currentProductId = source.ProductId;
    bool needsDensity = false, needsLpg = false;
    SourceProductNeeds(source, needsDensity, needsLpg);
    QuickProductCombo->clear();
    // Selected only when it is the indicator's product: a combo box selects
    // its first item by itself, which would show a product the indicator
    // does not have as if it were the current one.
    int current = -1;
    for (const TProductChoice &choice : ListCompatibleProducts(needsDensity, needsLpg)) {
        QuickProductCombo->addItem(choice.Text, choice.Id);
        if (!currentProductId.isEmpty() && choice.Id == currentProductId)
            current = QuickProductCombo->count() - 1;
    }
    QuickProductCombo->setCurrentIndex(current);
    return QuickProductCombo->count() > 0;
}

void TQuickProductPopup::QuickProductChange()
{
    QComboBox *combo = QuickProductCombo;
    if (QuickProductBusy || !combo || combo->currentIndex() < 0)
        return;
    const QString text = combo->currentText();
    const int bar = text.indexOf(QLatin1Char('|'));
    // The id is the text before the first '|', trimmed: "12 | Diesel" gives "12", and a text
    // without a bar is taken whole.
    const QString id = (bar >= 0 ? text.left(bar) : text).trimmed();
    PendingProductRow = combo->property("Tag").toInt();
    PendingProductId = id;
    // The box is inside its own activated signal and is not freed here. It is detached, disabled,
    // moved to the form so that deleting its tile no longer deletes it, and placed off-screen;
    // CloseQuickProductPopup frees it later.
    QuickProductBusy = true;
    Detach();
    combo->hidePopup();
    combo->hide();
    combo->setEnabled(false);
    combo->setParent(form_);
    combo->setGeometry(-10000, -10000, 1, 1);
    QuickProductBusy = false;
    // A zero-time shot runs the change only after this signal has returned.
    QTimer::singleShot(0, this, [this] {
        // Runs from the event loop: a failure is shown, never thrown on.
        try {
            ApplyPendingQuickProduct();
        } catch (const std::exception &e) {
            Message(QString::fromUtf8(e.what()));
        }
    });
}

void TQuickProductPopup::QuickProductExit()
{
    // Ignored while the box is being built, changed or closed, so those steps cannot close it
    // under themselves.
    if (!QuickProductBusy)
        CloseQuickProductPopup();
}

void TQuickProductPopup::ApplyPendingQuickProduct()
{
    // The pending pair is taken and cleared before anything else, so a second run finds nothing to
    // do.
    const int row = PendingProductRow;
    const QString productId = PendingProductId;
    PendingProductRow = -1;
    PendingProductId.clear();
    CloseQuickProductPopup();
    if (row < 0 || productId.isEmpty())
        return;
    const bool wasActive = form_->Timer1->isActive();
    form_->Timer1->stop();
    // Puts the timer back as it was on every way out, a thrown exception included.
    struct Restore {
        TForm1 *f;
        bool active;
        ~Restore()
        {
            if (active)
                f->Timer1->start();
            else
                f->Timer1->stop();
        }
    } restore{form_, wasActive};
    // The change is refused if the MODBUS read still runs after the wait limit; Restore still puts
    // the timer back.
    if (!form_->WaitForModbusThreadToStop(form_->CommandWaitLimitMs)) {
        Message(TranslateUiText(QStringLiteral(
            "Citirea automata MODBUS inca ruleaza si poate actualiza indicatorul modificat. Asteapta pana cand "
            "status bar-ul arata \"Modbus idle\" si incearca din nou.")));
        return;
    }
    ApplyQuickProductChange(row, productId);
}

bool TQuickProductPopup::ApplyQuickProductChange(int row, const QString &productId)
{
    if (row < 0 || row >= IndicatorRows.size())
        return false;
    const dsa dashboardRow = IndicatorRows.at(row);
    const QString indicatorId = dashboardRow.value(ir::Id);
    if (!IsAllDigits(indicatorId) || !IsAllDigits(productId))
        return false;
    TIndicatorProductSource source;
    if (!ReadIndicatorProductSource(indicatorId, source)) {
        Message(TranslateUiText(QStringLiteral("Indicatorul selectat nu mai exista in baza de date.")));
        return false;
    }
    // The label text as shown; the stored title for a row without one.
    const QString oldName =
        (dashboardRow.size() > ir::Label ? dashboardRow.at(ir::Label) : source.Title).trimmed();
    bool needsDensity = false, needsLpg = false;
    SourceProductNeeds(source, needsDensity, needsLpg);
    QString error;
    if (!CheckProductForIndicator(productId, needsDensity, needsLpg, error)) {
        Message(error);
        return false;
    }
    const QString newName = ProductNameForId(productId);
    // With the same product and the same shown name there is nothing to do, and nothing is asked.
    if (source.ProductId == productId && oldName == newName)
        return false;
    const QString title = dashboardRow.size() > ir::Titlu ? dashboardRow.at(ir::Titlu)
                                                          : QStringLiteral("ID ") + indicatorId;
    // Only a plan source with a numeric id counts the other plan indicators that the question
    // mentions.
    const bool planSource = source.SourceType == QLatin1String("plan") && IsAllDigits(source.SourceId);
    const int others = planSource ? CountOtherPlanIndicators(indicatorId, source.SourceId) : 0;
    if (!ConfirmContinue(TranslateUiText(QStringLiteral("Confirm quick product change")),
                         QuickProductQuestion(title, oldName, newName, planSource, others)))
        return false;
    int count = 0;
    if (!StoreQuickProductChange(indicatorId, productId, source, count, error)) {
        Message(TranslateUiText(QStringLiteral("The product change was not saved: ")) + error);
        return false;
    }
    // After saving, the indicator table is read again and the indicators redrawn; status panel 3
    // gets the count StoreQuickProductChange reported, and then the dashboard status is refreshed.
    form_->readTableIndicators();
    form_->MasterMacroShowIndicators();
    form_->SetStatusPanelText(3, QuickProductStatus(newName, indicatorId, count));
    form_->UpdateDashboardStatus();
    return true;
}

TQuickProductPopup *InstallQuickProductPopup(TForm1 *form)
{
    // An existing popup, a direct child found by its object name, is reused, so installing twice
    // does not make two.
    auto *popup = form->findChild<TQuickProductPopup *>(QStringLiteral("UiQuickProductPopup"),
                                                        Qt::FindDirectChildrenOnly);
    if (!popup)
        popup = new TQuickProductPopup(form);
    // The hooks capture the raw pointer; the popup is a child of the form and so lives as long as
    // the form does.
    form->OnProductLabelClick = [popup](int index, QLabel *) { popup->ShowQuickProductPopup(index); };
    form->CloseQuickProductPopup = [popup] { popup->CloseQuickProductPopup(); };
    return popup;
}
