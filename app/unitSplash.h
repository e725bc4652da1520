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
    // Shows the splash and returns once its picture is on screen (or after
    // `limitMs`): the window system maps a window some time after show(),
    // and the slow start-up work that follows pumps no events.
    void ShowPainted(int limitMs = 1500);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLabel *Image1 = nullptr;
};
