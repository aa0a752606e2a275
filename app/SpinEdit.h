#pragma once
// TSpinEdit: a one-line text with up and down arrows; its only state is its text.

#include <QWidget>

class QLineEdit;

class TSpinEdit : public QWidget {
    Q_OBJECT
public:
    explicit TSpinEdit(QWidget* parent = nullptr);

    QString Text() const;
    void SetText(const QString& text);
    // the reading rule: the whole text as a 32-bit integer, 0 when it cannot be read
    int Value() const;
    // the writing rule: the canonical decimal text, replacing the text only when it differs
    void SetValue(int value);

    QLineEdit* Editor() const { return edit_; }

signals:
    // once per user edit, step or changing write, synchronously
    void OnChange();

private:
    QLineEdit* edit_ = nullptr;
};
