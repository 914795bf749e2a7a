#include "mailing/bookpicker.h"

#include "addressbook/addressbookfile.h"
#include "contacts/importplan.h"
#include "gui/commandlabel.h"
#include "gui/dialogparts.h"
#include "gui/longtext.h"
#include "gui/look.h"
#include "gui/rowfocuslist.h"
#include "gui/windowkeys.h"

#include <QAbstractListModel>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>

#include <algorithm>
#include <vector>

namespace telvoro {

// Every entry with a tick, and the ones the search lets through.
class BookPickModel : public QAbstractListModel
{
public:
    // The ticks are sized once, as the book held here does not change afterwards. The empty filter
    // fills m_shown, without which the list would start with no rows.
    BookPickModel(const AddressBookEntries &book, QObject *parent)
        : QAbstractListModel(parent)
        , m_book(book)
        , m_checked(size_t(book.size()), false)
    {
        setFilter(QString());
    }

    // The text as written, and a number also without its spaces, dashes
    // and brackets: "+7333555" finds "+7 333 555 00 11". The book keeps its
    // numbers as written.
    void setFilter(const QString &text)
    {
        const QString key = PhoneKey(text);
        const bool number = std::any_of(key.cbegin(), key.cend(), [](QChar c) { return c.isDigit(); });
        beginResetModel();
        m_shown.clear();
        for (qsizetype i = 0; i < m_book.size(); ++i) {
            if (text.isEmpty() || label(i).contains(text, Qt::CaseInsensitive)
                || (number && PhoneKey(m_book.field(i, 2)).contains(key, Qt::CaseInsensitive)))
                m_shown.push_back(int(i));
        }
        endResetModel();
    }

    // Adds ticks to the rows in the list and leaves hidden entries as they are, so several
    // searches can be ticked one after another. A single signal covers the range; the check for an
    // empty list avoids a range ending at row -1.
    void checkAllShown()
    {
        for (const int i : m_shown)
            m_checked[size_t(i)] = true;
        if (!m_shown.empty())
            emit dataChanged(index(0), index(int(m_shown.size()) - 1), {Qt::CheckStateRole});
    }

    // Counts over the whole book, so it can exceed the number of rows shown.
    int checkedCount() const { return int(std::count(m_checked.begin(), m_checked.end(), true)); }

    // Gives the ticked entries in book order, whatever order they were ticked in, including those
    // the search hides. Fields 0 and 1 are the name parts and field 2 the number.
    QList<MailingRecipient> checked() const
    {
        QList<MailingRecipient> out;
        for (qsizetype i = 0; i < m_book.size(); ++i) {
            if (m_checked[size_t(i)]) {
                out.append({RecipientName(m_book.field(i, 0), m_book.field(i, 1)), m_book.field(i, 2)});
            }
        }
        return out;
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        // A flat list: an item has no rows beneath it, which Qt asks of a list model.
        return parent.isValid() ? 0 : int(m_shown.size());
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(m_shown.size()))
            return {};
        // From row to entry: ticks and fields go by the entry's index, and using the row would hit
        // the wrong one as soon as a search is active.
        const int i = m_shown[size_t(index.row())];
        // ShownText is applied for display alone; the search and the recipients use the text as
        // the book has it.
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return ShownText(label(i));
        if (role == Qt::CheckStateRole)
            return m_checked[size_t(i)] ? Qt::Checked : Qt::Unchecked;
        return {};
    }

    // Takes the tick and refuses other roles, so names and numbers cannot be edited here. The
    // signal repaints the row and also brings the count line up to date.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (!index.isValid() || role != Qt::CheckStateRole || index.row() >= int(m_shown.size()))
            return false;
        m_checked[size_t(m_shown[size_t(index.row())])] = value.toInt() == Qt::Checked;
        emit dataChanged(index, index, {Qt::CheckStateRole});
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        // The checkable flag is what lets the view toggle a tick by mouse or Space.
        return QAbstractListModel::flags(index) | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
    }

private:
    QString label(qsizetype i) const
    {
        return RecipientName(m_book.field(i, 0), m_book.field(i, 1)) + QStringLiteral(" — ") + m_book.field(i, 2);
    }

    AddressBookEntries m_book;
    // By index in m_book, not by row.
    std::vector<bool> m_checked;
    // Indices into m_book in rising order, one for each row.
    std::vector<int> m_shown;
};

BookPicker::BookPicker(const AddressBookEntries &book, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QLatin1String(BookPickerNames::Window));
    setWindowTitle(QStringLiteral("Выбор из адресной книги"));
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(UiFont(8.25, true));
    setFixedSize(Twips(6000), Twips(6000));
    ApplyFrameLook(this);

    frame = new FrameBox(QStringLiteral("Отметьте получателей"), this);
    frame->setObjectName(QLatin1String(BookPickerNames::Frame));
    frame->setGeometry(TwipsRect(0, 120, 5940, 5820));
    frame->setFont(UiFont(8.25, true));

    searchCaption = MakeCaption(QStringLiteral("Поиск:"), BookPickerNames::SearchCaption, TwipsRect(120, 345, 600, 195),
                                UiFont(8.25, true), frame);
    txtSearch = MakeTextBox(BookPickerNames::Search, TwipsRect(840, 300, 4980, 285), frame);
    txtSearch->setPlaceholderText(QStringLiteral("имя или номер"));
    EnableSearchClearButton(txtSearch);
    searchCaption->setBuddy(txtSearch);
    txtSearch->setAccessibleDescription(QStringLiteral("Показывает абонентов, в имени или номере которых есть "
                                                       "набранное"));

    m_model = new BookPickModel(book, this);
    lstBook = new RowFocusList<QListView>(frame);
    lstBook->setObjectName(QLatin1String(BookPickerNames::Book));
    lstBook->setAccessibleName(QStringLiteral("Абоненты адресной книги"));
    lstBook->setAccessibleDescription(QStringLiteral("Пробел отмечает абонента или снимает отметку"));
    lstBook->setGeometry(TwipsRect(120, 720, 5700, 4320));
    lstBook->setFont(UiFont());
    lstBook->setUniformItemSizes(true);
    lstBook->setModel(m_model);
    lstBook->setEditTriggers(QAbstractItemView::NoEditTriggers);
    if (m_model->rowCount() > 0)
        lstBook->setCurrentIndex(m_model->index(0));

    lbChecked = new QLabel(frame);
    lbChecked->setObjectName(QLatin1String(BookPickerNames::Checked));
    lbChecked->setGeometry(TwipsRect(120, 5100, 5700, 195));
    lbChecked->setFont(UiFont(8.25, true));
    SetTextColor(lbChecked, Colors::Grey);

    checkAllCommand = MakeCommand(QStringLiteral("отметить все"), BookPickerNames::CheckAll,
                                  TwipsRect(60, 5460, 1500, 255), frame);
    addCommand = MakeCommand(QStringLiteral("добавить отмеченных"), BookPickerNames::Add,
                             TwipsRect(1620, 5460, 2280, 255), frame, Colors::Navy);
    cancelCommand = MakeCommand(QStringLiteral("отмена"), BookPickerNames::Cancel, TwipsRect(4500, 5460, 1380, 255),
                                frame);

    checkAllCommand->setAccessKey(QChar(u'О'));
    addCommand->setAccessKey(QChar(u'Д'));
    cancelCommand->setAccessKey(QChar(u'Т'));
    // The search box's Enter goes to the list.
    SetMainCommand(this, addCommand, [this] { return !txtSearch->hasFocus(); });

    setTabOrder(txtSearch, lstBook);
    setTabOrder(lstBook, checkAllCommand);
    setTabOrder(checkAllCommand, addCommand);
    setTabOrder(addCommand, cancelCommand);
    txtSearch->setFocus();

    connect(txtSearch, &QLineEdit::textChanged, this, &BookPicker::txtSearch_Change);
    connect(checkAllCommand, &CommandLabel::clicked, this, &BookPicker::checkAllCommand_Click);
    connect(addCommand, &CommandLabel::clicked, this, &BookPicker::addCommand_Click);
    connect(cancelCommand, &CommandLabel::clicked, this, &QDialog::reject);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &BookPicker::updateCount);
    // Enter in the search box goes to the list rather than closing.
    connect(txtSearch, &QLineEdit::returnPressed, lstBook, [this] { lstBook->setFocus(Qt::TabFocusReason); });
    updateCount();
}

BookPicker::~BookPicker() = default;

QList<MailingRecipient> BookPicker::checkedRecipients() const
{
    return m_model->checked();
}

// The model's reset has cleared the current row and sends no dataChanged, so both the row and the
// count are set again here.
void BookPicker::txtSearch_Change()
{
    m_model->setFilter(txtSearch->text());
    if (m_model->rowCount() > 0)
        lstBook->setCurrentIndex(m_model->index(0));
    updateCount();
}

void BookPicker::checkAllCommand_Click()
{
    m_model->checkAllShown();
}

void BookPicker::addCommand_Click()
{
    // Closed first, so that whatever the rows bring up (a box) is not shown
    // from inside a dialog that is still open.
    const QList<MailingRecipient> chosen = checkedRecipients();
    accept();
    emit recipientsChosen(chosen);
}

void BookPicker::updateCount()
{
    lbChecked->setText(
        QStringLiteral("Показано: %1, отмечено: %2").arg(m_model->rowCount()).arg(m_model->checkedCount()));
}

}  // namespace telvoro
