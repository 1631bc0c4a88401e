#pragma once
// Modal dialog asking for the URL of a dataset index on an HTTP server. It
// keeps the last addresses (most recent first) in the settings store and
// hands the chosen one on through urlChosen(QString).
#include <QDialog>
#include <QList>
#include <QString>
#include <QVariant>

class QComboBox;
class QPushButton;

struct NetOpenDialogForm
{
    QComboBox *m_path = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_ok = nullptr;

    // Creates the widgets as children of dialog and sets their texts.
    void setupUi(QDialog *dialog);
};

class NetOpenDialog : public QDialog
{
    Q_OBJECT

public:
    // Longest history kept.
    static constexpr int historyLimit = 20;

    explicit NetOpenDialog(QWidget *parent = nullptr);

    const NetOpenDialogForm &form() const { return ui_; }
    QString currentUrl() const { return url_; }
    QStringList history() const;

signals:
    void urlChosen(QString);

public slots:
    void on_m_ok_clicked(bool);
    void on_m_cancel_clicked(bool);
    void on_m_path_currentIndexChanged(QString);
    void on_m_path_editTextChanged(QString text);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void loadHistory();
    void rememberUrl(const QString &url);

    QString url_;
    QList<QVariant> history_;
    NetOpenDialogForm ui_;
};
