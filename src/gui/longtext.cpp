/*
 * Lets a line edit show only the start of a very long field while the whole remains available for
 * saving. SetFieldText() stores both the whole text and the shown start as properties of the box.
 * FieldText() compares the box with that start and returns the whole text only while they are
 * equal.
 */
#include "gui/longtext.h"

#include <QLineEdit>
#include <QVariant>

namespace telvoro {

namespace {

const char StoredProperty[] = "telvoroStoredText";
const char ShownProperty[] = "telvoroShownText";

}  // namespace

QString ShownText(const QString &text)
{
    if (text.size() <= MaxShownFieldChars)
        return text;
    qsizetype cut = MaxShownFieldChars;
    // Never between the halves of a surrogate pair.
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
}

void SetFieldText(QLineEdit *box, const QString &text)
{
    if (text.size() <= MaxShownFieldChars) {
        // An invalid variant removes the property, so a box reused for a short field cannot give
        // back the earlier long one.
        box->setProperty(StoredProperty, QVariant());
        box->setProperty(ShownProperty, QVariant());
        box->setToolTip(QString());
        box->setText(text);
        box->setCursorPosition(0);
        return;
    }
    const QString shown = ShownText(text);
    // Implicitly shared: the box holds no copy of the text.
    box->setProperty(StoredProperty, text);
    box->setProperty(ShownProperty, shown);
    box->setToolTip(QStringLiteral("Поле очень длинное (%1 знаков): показано только его начало. Пока поле не "
                                   "изменено, сохраняется полный текст; после изменения — текст этого поля.")
                        .arg(text.size()));
    box->setText(shown);
    box->setCursorPosition(0);
}

QString FieldText(const QLineEdit *box)
{
    const QVariant stored = box->property(StoredProperty);
    if (stored.isValid() && box->text() == box->property(ShownProperty).toString())
        return stored.toString();
    return box->text();
}

}  // namespace telvoro
