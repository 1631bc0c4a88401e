#include "src/net_open_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpacerItem>
#include <QUrl>

namespace {

const char *const historyKey = "netopen/history";

} // namespace

void NetOpenDialogForm::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("netopen"));
    dialog->resize(493, 70);
    dialog->setWindowTitle(QStringLiteral("Open from network"));
    auto *grid = new QGridLayout(dialog);

    m_path = new QComboBox(dialog);
    m_path->setObjectName(QStringLiteral("m_path"));
    m_path->setEditable(true);
    grid->addWidget(m_path, 0, 0, 1, 3);

    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 0);
    m_cancel = new QPushButton(QStringLiteral("&Cancel"), dialog);
    m_cancel->setObjectName(QStringLiteral("m_cancel"));
    grid->addWidget(m_cancel, 1, 1);
    m_ok = new QPushButton(QStringLiteral("&Ok"), dialog);
    m_ok->setObjectName(QStringLiteral("m_ok"));
    m_ok->setDefault(true);
    m_ok->setAutoDefault(true);
    m_ok->setFocusPolicy(Qt::StrongFocus);
    grid->addWidget(m_ok, 1, 2);
}

NetOpenDialog::NetOpenDialog(QWidget *parent)
    : QDialog(parent)
{
    ui_.setupUi(this);
    // Runs after setupUi because it finds the on_m_... slots by the object names that setupUi gave
    // the widgets.
    QMetaObject::connectSlotsByName(this);
    setModal(true);
    url_.clear();
    loadHistory();
}

QStringList NetOpenDialog::history() const
{
    QStringList texts;
    for (const QVariant &entry : history_)
        texts << entry.toString();
    return texts;
}

void NetOpenDialog::loadHistory()
{
    history_.clear();
    ui_.m_path->clear();
    const QList<QVariant> stored = QSettings().value(QLatin1String(historyKey)).toList();
    for (const QVariant &entry : stored) {
        history_.append(entry);
        ui_.m_path->addItem(entry.toString());
    }
    // Selects the most recent address, or nothing when the store is empty.
    ui_.m_path->setCurrentIndex(ui_.m_path->count() > 0 ? 0 : -1);
}

void NetOpenDialog::showEvent(QShowEvent *event)
{
    // Clears an earlier accepted result, so a Cancel during this showing leaves the result at 0.
    setResult(0);
    loadHistory();
    QDialog::showEvent(event);
}

void NetOpenDialog::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
}

void NetOpenDialog::on_m_path_currentIndexChanged(QString text)
{
    url_ = text;
}

void NetOpenDialog::on_m_path_editTextChanged(QString text)
{
    url_ = text;
}

void NetOpenDialog::on_m_ok_clicked(bool)
{
    if (!QUrl(url_).isValid()) {
        QMessageBox::warning(this, QStringLiteral("Wrong url"),
                             QStringLiteral("The specified url is not valid"), QMessageBox::Ok);
        return;
    }
    QString url = url_;
    if (!url.startsWith(QLatin1String("http://")))
        url.prepend(QLatin1String("http://"));
    rememberUrl(url);
    setResult(1);
    // The history reaches the settings store only here, after an address has been accepted.
    QSettings().setValue(QLatin1String(historyKey), history_);
    hide();
    emit urlChosen(url);
}

void NetOpenDialog::on_m_cancel_clicked(bool)
{
    hide();
}

void NetOpenDialog::rememberUrl(const QString &url)
{
    // Removing before prepending moves a known address to the front instead of listing it twice:
    // with [a, b, c] and b, the history becomes [b, a, c].
    history_.removeAll(QVariant(url));
    history_.prepend(QVariant(url));
    // A store edited by hand may hold more than the limit: trim until it fits.
    while (history_.size() > historyLimit)
        history_.removeLast();
}
