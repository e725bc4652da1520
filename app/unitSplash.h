#pragma once
#include <QDialog>

class QLabel;

// Shown while the windows that exist from the start are created.
class TFormSplash : public QDialog {
    Q_OBJECT
public:
    explicit TFormSplash(QWidget *parent = nullptr);
    // Our own artwork, drawn at run time: 600 x 600 pixels.
    static QPixmap SplashPicture();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLabel *Image1 = nullptr;
};
