#include "SpinEdit.h"

#include <QHBoxLayout>
#include <QLineEdit>

// placeholder until the full field lands
TSpinEdit::TSpinEdit(QWidget* parent) : QWidget(parent), edit_(new QLineEdit(this))
{
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(edit_);
    connect(edit_, &QLineEdit::textEdited, this, &TSpinEdit::OnChange);
}
QString TSpinEdit::Text() const { return edit_->text(); }
void TSpinEdit::SetText(const QString& text) { edit_->setText(text); }
int TSpinEdit::Value() const { return edit_->text().toInt(); }
void TSpinEdit::SetValue(int value)
{
    QString t = QString::number(value);
    if (t != edit_->text()) {
        edit_->setText(t);
        emit OnChange();
    }
}
