#pragma once
// Answers the message and colour boxes that a dialog opens modally: a timer
// polls for the active modal widget, records a message box's title and text
// and presses the wanted button (or rejects any other modal dialog).
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

class MessageBoxAnswerer : public QObject
{
public:
    explicit MessageBoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok)
        : answer_(answer)
    {
        connect(&timer_, &QTimer::timeout, this, &MessageBoxAnswerer::answerModal);
        timer_.start(10);
    }

    QStringList titles;
    QStringList texts;
    int otherDialogs = 0;

private:
    void answerModal()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            titles << box->windowTitle();
            texts << box->text();
            box->button(answer_)->click();
        } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
            ++otherDialogs;
            dialog->reject();
        }
    }

    QMessageBox::StandardButton answer_;
    QTimer timer_;
};
